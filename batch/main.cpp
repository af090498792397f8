// xmlsweep: checks every .xml and .html file below the current directory and
// writes the failures, then their number, to result.txt.
#include <cstdio>
#include <string>

#include "batch/walk.h"
#include "platform/platform.h"

int main(int argc, char**) {
  // The run takes no arguments; one given by mistake (a directory, --help)
  // must not look as if it had been taken.
  if (argc > 1) {
    std::string here = ".";
    platform::GetCurrentDir(here);
    std::fputs("xmlsweep: arguments are ignored; checking the current directory ", stderr);
    batch::WritePrintable(stderr, here);
    std::fputc('\n', stderr);
  }
  std::FILE* const out = platform::CreateTextFile("result.txt");
  if (!out) {
    std::fputs("Can't Create Result.TXT", stdout);
    return platform::ExitStatus(-1);
  }
  const batch::WalkResult result = batch::CheckDirectory(out, ".");
  std::fprintf(out, "Total %d Files Verification Failed", result.failures);
  // A report that could not be written whole, or a walk that did not cover
  // the whole tree, must not pass for a clean run.
  const bool written = !std::ferror(out);
  if (std::fclose(out) != 0 || !written) {
    std::fputs("xmlsweep: error writing result.txt\n", stderr);
    return platform::ExitStatus(-1);
  }
  if (result.stopped) {
    std::fputs("xmlsweep: lost the way back up the tree and stopped; the rest of the tree was not checked\n",
               stderr);
  }
  if (result.lackedResources) {
    std::fputs("xmlsweep: directories left unchecked for lack of resources (too many open files, or memory);"
               " see their lines in result.txt\n",
               stderr);
  }
  return platform::ExitStatus(result.Complete() ? result.failures : -1);
}
