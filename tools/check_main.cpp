// xmlsweep-check [--format gnu|github|sarif|junit|json] [--rules own|xml] [--] [PATH...]:
// checks each file named, whatever its name, and each directory named as
// xmlsweep walks a tree (the current directory when none is named), and
// writes the failures to standard output with xmlsweep-report's writers.
// Paths are written as given; below a named directory, joined with "/".
// No report file. Exit status: 0 every file passed; 1 a file failed, could
// not be opened, or a directory was not checked; 2 wrong usage or output
// that could not be written.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "batch/diagnostic.h"
#include "batch/printable.h"
#include "batch/terminal.h"
#include "batch/walk.h"
#include "platform/platform.h"
#include "options.h"
#include "report_formats.h"
#include "report_reader.h"

namespace {

constexpr int kFailedStatus = 1;
constexpr int kUsageStatus = 2;

constexpr const char* kUsage =
    "usage: xmlsweep-check [--format gnu|github|sarif|junit|json] [--rules own|xml] [--] [PATH...]\n";

// At a terminal the first this many failures come with their line and caret;
// the rest with their headline alone, so that a flood stays readable.
constexpr std::uint64_t kWithExcerpt = 20;

int Usage(const std::string& problem) {
  batch::WriteLine(stderr, "xmlsweep-check: ", problem);
  std::fputs(kUsage, stderr);
  return kUsageStatus;
}

// A path in UTF-8, as every format writes it: the walk's paths are the
// system's 8-bit text, on Windows the ANSI code page, which xmlsweep-report
// converts from too.
std::string Utf8Path(const std::string& path) {
  if constexpr (platform::kEightBitIsUtf8) return path;
  std::string utf8;
  return platform::ConvertToUtf8(platform::kAnsiCodePage, path, utf8) ? utf8 : path;
}

// The report's entry for a failed file or a directory not checked; its
// path in UTF-8 (`utf8`) or, for a terminal, as the system has it.
report::Entry EntryOf(const batch::Outcome& o, bool utf8) {
  report::Entry e;
  e.kind = o.verdict;
  e.path = utf8 ? Utf8Path(o.path) : o.path;
  if (o.verdict == batch::Verdict::kDirectoryNotChecked) e.located = true;
  if (o.verdict == batch::Verdict::kParseError) {
    e.message = o.error.message;
    e.line = o.error.line;
    e.column = o.error.column;
  }
  return e;
}

// The gnu line of `entry` split as a headline: "LOCATION: LEVEL: MESSAGE".
batch::Headline HeadlineOf(const report::Entry& entry, const batch::Outcome& o) {
  std::string line = report::FormatEntries(report::Format::kGnu, {entry}, XMLSWEEP_VERSION);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  batch::Headline h;
  h.location = entry.path;
  if (entry.line != 0) h.location += ':' + std::to_string(entry.line) + ':' + std::to_string(entry.column);
  const std::string_view rest = std::string_view(line).substr(std::min(line.size(), h.location.size()));
  const std::size_t colon = rest.find(": ", 2);
  if (!rest.starts_with(": ") || colon == std::string_view::npos) return batch::HeadlineOf(o);
  h.level = rest.substr(2, colon - 2);
  h.message = rest.substr(colon + 2);
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  report::Format format = report::Format::kGnu;
  xml::Rules rules = xml::Rules::kOwn;
  std::vector<std::string> paths;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view value;
    tools::OptionMatch match = tools::OptionMatch::kNo;
    if (options && arg == "--") {
      options = false;
    } else if (options && (match = tools::TakeOption(argc, argv, i, "--format", value)) != tools::OptionMatch::kNo) {
      if (match == tools::OptionMatch::kMissingValue) return Usage("--format needs a format");
      if (!report::FormatByName(value, format)) return Usage("unknown format \"" + std::string(value) + "\"");
    } else if (options && (match = tools::TakeOption(argc, argv, i, "--rules", value)) != tools::OptionMatch::kNo) {
      if (match == tools::OptionMatch::kMissingValue) return Usage("--rules needs own or xml");
      if (!xml::RulesByName(value, rules)) return Usage("unknown rules \"" + std::string(value) + "\"");
    } else if (options && arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs("Checks the XML and HTML files named, and those below the directories named (the current one by\n"
                 "default), and writes the failures to standard output.\n",
                 stdout);
      return 0;
    } else if (options && arg == "--version") {
      std::puts("xmlsweep-check " XMLSWEEP_VERSION);
      return 0;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + std::string(arg));
    } else {
      paths.emplace_back(arg);
    }
  }

  // gnu and github lines go out as each failure is found; the other formats
  // are one document, written at the end.
  const bool streamed = format == report::Format::kGnu || format == report::Format::kGithub;
  const bool excerpts = format == report::Format::kGnu && platform::IsTerminal(stdout);
  batch::DiagnosticStyle style;
  if (excerpts) style = batch::StyleFor(stdout);
  std::uint64_t shown = 0;
  std::vector<report::Entry> entries;
  const auto sink = [&](const batch::Outcome& o) {
    if (*batch::InfoOf(o.verdict).level == '\0') return;  // passed, or the way lost
    report::Entry entry = EntryOf(o, !excerpts);
    if (!streamed) {
      entries.push_back(std::move(entry));
      return;
    }
    std::string out;
    if (excerpts) {
      const bool withExcerpt = o.IsFile() && shown++ < kWithExcerpt;
      style.columns = platform::TerminalColumns(stdout);  // the window may have been resized
      out = batch::Diagnostic(HeadlineOf(entry, o), withExcerpt ? o.error : xml::ErrorDetail(), style);
    } else {
      out = report::FormatEntries(format, {entry}, XMLSWEEP_VERSION);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);  // an editor or a pipe sees each failure as it is found
  };
  const batch::WalkResult result = paths.empty() ? batch::CheckDirectory(".", sink, nullptr, 0, rules)
                                                 : batch::CheckPaths(paths, sink, nullptr, 0, rules);
  if (!streamed) {
    const std::string out = report::FormatEntries(format, entries, XMLSWEEP_VERSION);
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("xmlsweep-check: error writing the output\n", stderr);
    return kUsageStatus;
  }
  if (result.stopped) {
    std::fputs("xmlsweep-check: lost the way back up a tree and stopped; the rest of it was not checked\n", stderr);
  }
  if (result.lackedResources) {
    std::fputs("xmlsweep-check: directories left unchecked for lack of resources (too many open files, or memory)\n",
               stderr);
  }
  if (platform::IsTerminal(stderr) && platform::InForeground(stderr)) {
    std::fprintf(stderr, "%s\n", batch::Tally(result).c_str());
  }
  // A directory not checked, like a file that could not be opened, leaves
  // something unchecked: never a clean pass.
  return result.failures == 0 && result.dirsNotChecked == 0 && result.Complete() ? 0 : kFailedStatus;
}
