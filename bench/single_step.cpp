// single-step PROGRAM [ARG...]: runs PROGRAM, stepping it one instruction at
// a time under ptrace, and prints how many instructions it executed in user
// mode ("N instructions" on standard error; its own output is its own).
// callgrind counts the same, but runs only what valgrind can decode: no
// AVX-512, and the processor it shows the program says so. This counts what
// the processor itself runs, about 25 microseconds an instruction. As with
// callgrind, a repeated string instruction (rep movsb) counts once for each
// time it repeats, and the start-up differs a little from callgrind's (the
// C library picks its routines by the processor it is shown). A SIGTRAP the
// program raises itself is taken for a step. One thread only: a program
// that starts another is stopped, and nothing is counted (XMLSWEEP_JOBS=1
// keeps the batch run on one).
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {

// ptrace's data argument, which carries a number.
void* Data(long value) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(value)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: single-step PROGRAM [ARG...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) < 0 || !WIFSTOPPED(status)) {  // stopped at its exec
    std::fprintf(stderr, "single-step: %s did not start\n", argv[1]);
    return 2;
  }
  if (ptrace(PTRACE_SETOPTIONS, child, nullptr, Data(PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE)) < 0) {
    std::perror("single-step: ptrace");
    kill(child, SIGKILL);
    return 2;
  }
  unsigned long long steps = 0;
  int signal = 0;  // one the program received, handed on at the next step
  for (;;) {
    if (ptrace(PTRACE_SINGLESTEP, child, nullptr, Data(signal)) < 0) {
      std::perror("single-step: ptrace");
      return 2;
    }
    signal = 0;
    if (waitpid(child, &status, 0) < 0) {
      std::perror("single-step: waitpid");
      return 2;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_CLONE << 8))) {
      std::fprintf(stderr, "single-step: %s started a thread; it counts one only\n", argv[1]);
      kill(child, SIGKILL);
      return 2;
    }
    if (WSTOPSIG(status) == SIGTRAP) {
      ++steps;
    } else {
      signal = WSTOPSIG(status);
    }
  }
  std::fprintf(stderr, "%llu instructions\n", steps);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
