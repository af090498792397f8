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

namespace {

// An XMLSWEEP_JOBS that is no job count is named, once, before the run: a
// run that silently took another count than asked would surprise.
void NameIgnoredJobs() {
  const char* const jobs = batch::IgnoredJobs();
  if (!jobs) return;
  std::fputs("xmlsweep: XMLSWEEP_JOBS=\"", stderr);
  batch::WritePrintable(stderr, jobs);
  std::fputs("\" is ignored: it takes a number from 1 to 256\n", stderr);
}

// Whether result.txt, created in the directory the run started in, still
// names the file the run wrote: removed or replaced meanwhile, its report
// is gone, and "see result.txt" would send the reader to another file or
// none. Where the walk could not come back to that directory, nothing can
// be told, and nothing is claimed.
bool ReportStillThere(std::FILE* out, const platform::DirIdentity* start) {
  platform::DirIdentity here;
  if (!start || !platform::GetCurrentDirIdentity(here) || !(here == *start)) return true;
  return platform::StillNamed("result.txt", out);
}

// Closes the report; null when it is written whole and still where the run
// made it, else the line that says what became of it.
const char* CloseReport(std::FILE* out, const platform::DirIdentity* start) {
  const bool written = std::fflush(out) == 0 && !std::ferror(out);
  const bool there = !written || ReportStillThere(out, start);
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) return "xmlsweep: error writing result.txt\n";
  if (!there) return "xmlsweep: result.txt was removed or replaced during the run; its report is lost\n";
  return nullptr;
}

}  // namespace

int main(int argc, char**) {
  // A report that outgrows the file size limit is a report that could not
  // be written, with its message and status, not a run killed without a word.
  platform::FileSizeLimitFailsWrites();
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
  NameIgnoredJobs();
  // The rules files are read by: XMLSWEEP_RULES=xml for XML 1.0's, the
  // reader's own otherwise. A value that names neither stops the run before
  // the report is touched: verdicts under rules nobody chose would pass for
  // an answer.
  xml::Rules rules = xml::Rules::kOwn;
  if (const char* const name = std::getenv("XMLSWEEP_RULES"); name && !xml::RulesByName(name, rules)) {
    batch::WriteShownLine(stderr, "xmlsweep: XMLSWEEP_RULES must be own or xml, not ", name);
    return platform::ExitStatus(-1);
  }
  platform::DirIdentity startId;
  const bool startKnown = platform::GetCurrentDirIdentity(startId);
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
  // Excerpts and notes are drawn at a terminal only; the report needs none.
  const batch::WalkResult result = batch::CheckDirectory(".", sink, atTerminal ? &progress : nullptr, 0, rules,
                                                         atTerminal ? xml::Keep::kVerdict : xml::Keep::kPlace);
  std::fprintf(out, batch::kTotalFormat, result.failures);
  // A report that could not be written whole, or a walk that did not cover
  // the whole tree, must not pass for a clean run.
  const char* const problem = CloseReport(out, startKnown ? &startId : nullptr);
  const bool whole = !problem;
  if (!whole) {
    std::fputs(problem, stderr);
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
    if (result.memoryRanOut) {
      std::fputs("xmlsweep: memory ran out; the walk stopped there and the rest of the tree was not checked\n",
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
