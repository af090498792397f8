// xmlsweep: checks every .xml and .html file below the current directory and
// writes the failures, then their number, to result.txt.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch/diagnostic.h"
#include "batch/printable.h"
#include "batch/report_lines.h"
#include "batch/terminal.h"
#include "batch/walk.h"
#include "platform/platform.h"

int main(int argc, char**) {
  // At a terminal, a line of progress while the walk runs and a summary at
  // the end, both on standard error. Anywhere else (CI, a pipe, a file) the
  // output is not one byte more, nor in the background of a terminal.
  const bool atTerminal = platform::IsTerminal(stderr);
  const auto showSummary = [atTerminal] { return atTerminal && platform::InForeground(stderr); };
  // The run takes no arguments; one given by mistake (a directory, --help)
  // must not look as if it had been taken.
  if (argc > 1) {
    std::string here = ".";
    platform::GetCurrentDir(here);
    batch::WriteShownLine(stderr, "xmlsweep: arguments are ignored; checking the current directory ", here);
  }
  // The rules files are read by: XMLSWEEP_RULES=xml for XML 1.0's, the
  // reader's own otherwise. A value that names neither stops the run before
  // the report is touched: verdicts under rules nobody chose would pass for
  // an answer.
  xml::Rules rules = xml::Rules::kOwn;
  if (const char* const name = std::getenv("XMLSWEEP_RULES"); name && !xml::RulesByName(name, rules)) {
    batch::WriteShownLine(stderr, "xmlsweep: XMLSWEEP_RULES must be own or xml, not ", name);
    return platform::ExitStatus(-1);
  }
  platform::CreateStatus created;
  std::FILE* const out = platform::CreateTextFile("result.txt", created);
  if (!out) {
    std::fputs("Can't Create Result.TXT", stdout);
    const bool inUse = created == platform::CreateStatus::kInUse;
    const bool summary = showSummary();
    // That line has no line end; where it is on the terminal too, what
    // follows on standard error starts a line of its own.
    std::fflush(stdout);
    if ((inUse || summary) && platform::IsTerminal(stdout) && platform::IsTerminal(stderr)) std::fputc('\n', stderr);
    if (inUse) std::fputs("xmlsweep: result.txt is in use by another run\n", stderr);
    if (summary) std::fputs("Nothing was checked: result.txt cannot be created here\n", stderr);
    return platform::ExitStatus(-1);
  }
  batch::Progress progress(stderr);  // drawn only at a terminal
  // At a terminal each failure is shown above the progress line as soon as
  // it is found, the first kShown of them; the summary counts the rest.
  constexpr std::uint64_t kShown = 20;
  std::uint64_t shown = 0;
  std::uint64_t notShown = 0;
  batch::DiagnosticStyle style;
  if (atTerminal) style = batch::StyleFor(stderr);
  batch::RuleCounts byRule;
  const auto sink = [&](const batch::Outcome& o) {
    batch::WriteOutcome(out, o);
    byRule.Add(o);
    if (!atTerminal || !batch::IsListed(o.verdict)) return;  // passed, not listed, or the way lost
    if (shown == kShown) {
      ++notShown;
      return;
    }
    ++shown;
    style.columns = platform::TerminalColumns(stderr);  // the window may have been resized
    progress.Above(batch::Diagnostic(o, style));
  };
  const batch::WalkResult result = batch::CheckDirectory(".", sink, atTerminal ? &progress : nullptr, 0, rules);
  std::fprintf(out, batch::kTotalFormat, result.failures);
  // A report that could not be written whole, or a walk that did not cover
  // the whole tree, must not pass for a clean run.
  const bool written = !std::ferror(out);
  const bool whole = std::fclose(out) == 0 && written;
  if (!whole) {
    std::fputs("xmlsweep: error writing result.txt\n", stderr);
  } else {
    if (result.stopped) {
      std::fputs("xmlsweep: lost the way back up the tree and stopped; the rest of the tree was not checked\n",
                 stderr);
    }
    if (result.lackedResources) {
      std::fputs("xmlsweep: directories left unchecked for lack of resources (too many open files, or memory);"
                 " see their lines in result.txt\n",
                 stderr);
    }
    if (result.listingFailed) {
      std::fputs("xmlsweep: directories left unchecked: the system failed while listing them (an input/output"
                 " error, or a file system gone stale or disconnected); see their lines in result.txt\n",
                 stderr);
    }
  }
  if (showSummary()) {
    const std::string summary = batch::Summary(result, whole, notShown, byRule, platform::TerminalColumns(stderr));
    std::fputs(summary.c_str(), stderr);
  }
  return platform::ExitStatus(whole && result.Complete() ? result.failures : -1);
}
