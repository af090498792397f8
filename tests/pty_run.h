// Running a command at a terminal of its own, as a user's shell or an
// editor's task runs it: a fresh pseudo-terminal (POSIX only).
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace testutil {

namespace fs = std::filesystem;

struct TerminalRun {
  int status = -1;
  std::string shown;  // every byte written to the terminal
};

// Runs `command` through the shell in `dir` with standard error on a fresh
// pseudo-terminal `columns` wide, and standard output there too unless
// `stdoutFile` is given. The shell leads a session of its own, whose
// controlling terminal that is, so that it can run jobs in the background.
inline TerminalRun RunAtTerminal(const fs::path& dir, const std::string& command, unsigned short columns,
                          const fs::path& stdoutFile = {}) {
  TerminalRun run;
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    if (terminal >= 0) close(terminal);
    return run;
  }
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  ioctl(terminal, TIOCSWINSZ, &size);
  const int other = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int out =
      stdoutFile.empty() ? other : open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (other < 0 || out < 0 || in < 0) {
    ADD_FAILURE() << "cannot open the terminal's other end, the output or /dev/null: " << std::strerror(errno);
    for (const int fd : {other, out == other ? -1 : out, in, terminal}) {
      if (fd >= 0) close(fd);
    }
    return run;
  }
  const std::string where = dir.string();
  const pid_t pid = fork();
  if (pid == 0) {  // only calls safe after fork from here to exec
    if (setsid() < 0 || ioctl(other, TIOCSCTTY, 0) != 0 || chdir(where.c_str()) != 0 || dup2(in, 0) < 0 ||
        dup2(out, 1) < 0 || dup2(other, 2) < 0) {
      _exit(126);
    }
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(other);
  if (out != other) close(out);
  close(in);
  char buffer[4096];
  for (;;) {  // until every copy of the other end is closed (EIO)
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      run.shown.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(terminal);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

}  // namespace testutil
#endif
