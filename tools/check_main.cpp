// xmlsweep-check [OPTION...] [--] [PATH...]: checks each file named,
// whatever its name (each once), and each directory named as xmlsweep walks
// a tree (the current directory when none is named), and writes the
// failures to standard output with xmlsweep-report's writers. Paths are
// written as given; below a named directory, joined with "/". No report
// file. Exit status: 0 every file passed; 1 a file failed, could not be
// opened, or a directory was not checked or not listed; 2 wrong usage or
// output that could not be written.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "batch/diagnostic.h"
#include "batch/printable.h"
#include "batch/terminal.h"
#include "batch/walk.h"
#include "platform/platform.h"
#include "options.h"
#include "report_formats.h"

namespace {

constexpr int kFailedStatus = 1;

// At a terminal the first this many failures come with their line and caret;
// the rest with their headline alone, so that a flood stays readable.
constexpr std::uint64_t kWithExcerpt = 20;

// An outcome whose path is in UTF-8, as every format writes it: the walk's
// paths are the system's 8-bit text, on Windows the ANSI code page, which
// xmlsweep-report converts from too.
batch::Outcome InUtf8(const batch::Outcome& o) {
  batch::Outcome utf8 = o;
  if constexpr (!platform::kEightBitIsUtf8) {
    std::string path;
    if (platform::ConvertToUtf8(platform::kAnsiCodePage, o.path, path)) utf8.path = std::move(path);
  }
  return utf8;
}

// The paths in the order given, each once as it was first written: a file
// named twice ("a.xml", "./a.xml") is checked once. Directories are walked
// once however they are named (the walk knows them by identity).
std::vector<std::string> Once(const std::vector<std::string>& paths) {
  std::vector<std::string> once;
  std::unordered_set<std::string> seen;
  for (const std::string& path : paths) {
    std::string key;  // the path without "./" steps and with one separator between names
    const auto separator = [&path](std::size_t i) { return path[i] == '/' || path[i] == platform::kPathSeparator; };
    for (std::size_t i = 0; i < path.size(); ++i) {
      const bool atStep = key.empty() || key.back() == '/';
      if (separator(i) && !key.empty() && key.back() == '/') continue;
      if (atStep && path[i] == '.' && i + 1 < path.size() && separator(i + 1)) {
        while (i + 1 < path.size() && separator(i + 1)) ++i;  // "./" and the separators after it
        continue;
      }
      key += separator(i) ? '/' : path[i];
    }
    if (seen.insert(key).second) once.push_back(path);
  }
  return once;
}

}  // namespace

int main(int argc, char** argv) {
  report::Format format = report::Format::kGnu;
  xml::Rules rules = xml::Rules::kOwn;
  std::size_t explain = batch::kRuleCount;  // the rule --explain asks about
  batch::ColumnUnit unit = batch::ColumnUnit::kUtf16;
  bool plain = false;
  const tools::Program program{
      "xmlsweep-check", XMLSWEEP_VERSION,
      "xmlsweep-check [--format " + report::FormatNames() +
          "] [--rules own|xml] [--column-unit utf16|byte] [--plain] [--] [PATH...]\n"
      "       xmlsweep-check --explain RULE",
      "Checks each file named, whatever its name, and the .xml and .html files below each directory named\n"
      "(the current one when none is), and writes the failures to standard output.",
      "Exit status: 0 every file passed; 1 a file failed or could not be opened, or a directory was not\n"
      "checked; 2 wrong usage, or output that could not be written. See xmlsweep-check(1)."};
  const std::vector<tools::Option> options = {
      tools::NamedOption("--format", "FORMAT", tools::kFormatHelp, "format", report::FormatByName, format),
      tools::NamedOption("--rules", "RULES", tools::kRulesHelp, "rules", xml::RulesByName, rules),
      {"--column-unit", "UNIT",
       "utf16 (the default): columns count UTF-16 units, as the report and\n"
       "VS Code do; byte: the bytes of the line's UTF-8, as Vim counts (gnu only)",
       [&](std::string_view value, std::string& problem) {
         if (value == "utf16" || value == "byte") {
           unit = value == "byte" ? batch::ColumnUnit::kByte : batch::ColumnUnit::kUtf16;
           return true;
         }
         problem = "unknown column unit \"" + std::string(value) + "\"";
         return false;
       }},
      {"--plain", "",
       "the gnu lines alone even at a terminal: no colours, no lines of files\n"
       "(for a program that reads them through a terminal, as VS Code's tasks)",
       [&](std::string_view, std::string&) { return plain = true; }},
      {"--explain", "RULE", "what the rule RULE (the name at the end of a gnu line) means, an\nexample and the fix",
       [&](std::string_view value, std::string& problem) {
         if (batch::RuleIndexByName(value, explain)) return true;
         problem = "no rule \"" + std::string(value) + "\"; the rules are listed in xmlsweep-check(1)";
         return false;
       }},
  };
  std::vector<std::string> paths;
  if (const int status = tools::ReadCommandLine(argc, argv, program, options, paths); status >= 0) return status;
  if (explain != batch::kRuleCount) {
    if (!paths.empty()) return tools::Usage(program, "--explain takes no path");
    const std::string text = batch::Explanation(batch::RuleAt(explain));
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : tools::kUsageStatus;
  }
  if (unit == batch::ColumnUnit::kByte && format != report::Format::kGnu) {
    return tools::Usage(program, "--column-unit byte is for the gnu format only");
  }
  paths = Once(paths);

  // gnu and github lines go out as each failure is found; the other formats
  // are one document, written at the end.
  const bool streamed = report::IsLineFormat(format);
  const bool excerpts = format == report::Format::kGnu && !plain && platform::IsTerminal(stdout);
  batch::DiagnosticStyle style;
  if (excerpts) style = batch::StyleFor(stdout);
  style.unit = unit;
  std::uint64_t shown = 0;
  std::vector<batch::Outcome> entries;
  int notListed = 0;
  batch::RuleCounts byRule;
  const auto sink = [&](const batch::Outcome& o) {
    byRule.Add(o);
    if (o.verdict == batch::Verdict::kDirectoryNotListed) {
      // Nothing below it was checked: said at once, where the outputs have no entry for it.
      batch::WriteShownLine(stderr, "xmlsweep-check: cannot list directory, nothing below it checked: ",
                            o.path.empty() ? "." : o.path);
      ++notListed;
      return;
    }
    if (!batch::IsListed(o.verdict)) return;  // passed, or the way lost
    if (!streamed) {
      entries.push_back(InUtf8(o));
      return;
    }
    std::string out;
    if (excerpts) {
      const bool withExcerpt = o.IsFile() && shown++ < kWithExcerpt;
      style.columns = platform::TerminalColumns(stdout);  // the window may have been resized
      out = batch::Diagnostic(o, style, withExcerpt);
    } else {
      out = report::FormatEntry(format, InUtf8(o), unit);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);  // an editor or a pipe sees each failure as it is found
  };
  const batch::WalkResult result = paths.empty() ? batch::CheckDirectory(".", sink, nullptr, 0, rules)
                                                 : batch::CheckPaths(paths, sink, nullptr, 0, rules);
  if (!streamed) {
    const std::string out = report::FormatEntries(format, entries, {XMLSWEEP_VERSION, rules});
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("xmlsweep-check: error writing the output\n", stderr);
    return tools::kUsageStatus;
  }
  if (result.stopped) {
    std::fputs("xmlsweep-check: lost the way back up a tree and stopped; the rest of it was not checked\n", stderr);
  }
  if (result.lackedResources) {
    std::fputs("xmlsweep-check: directories left unchecked for lack of resources (too many open files, or memory)\n",
               stderr);
  }
  if (result.listingFailed) {
    std::fputs("xmlsweep-check: directories left unchecked: the system failed while listing them (an input/output"
               " error, or a file system gone stale or disconnected)\n",
               stderr);
  }
  if (result.memoryRanOut) {
    std::fputs("xmlsweep-check: memory ran out for the walk itself; the rest of the tree was not checked\n", stderr);
  }
  if (platform::IsTerminal(stderr) && platform::InForeground(stderr)) {
    const int columns = platform::TerminalColumns(stderr);
    std::string summary = batch::Wrapped(batch::Tally(result), columns);
    if (const std::string ruleLine = byRule.Line(); !ruleLine.empty()) summary += batch::Wrapped(ruleLine, columns);
    std::fputs(summary.c_str(), stderr);
  }
  // A directory not checked, like a file that could not be opened, leaves
  // something unchecked: never a clean pass.
  return result.failures == 0 && result.dirsNotChecked == 0 && notListed == 0 && result.Complete() ? 0
                                                                                                   : kFailedStatus;
}
