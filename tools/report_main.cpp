// xmlsweep-report [OPTION...] [--] [REPORT...]: reads reports that xmlsweep
// wrote (./result.txt by default) and writes their entries to standard
// output in one format, as one list in argument order, with the notes of
// each failure whose file still fails so (it is read again). Names in a
// report of the Windows build are converted from its code page to UTF-8
// first; --code-page N converts every report's. Exit status: the number of
// failing files in all the reports, clamped as xmlsweep clamps its own; 2
// wrong usage; 3 a report that cannot be read or is not a complete report
// of xmlsweep, or output that could not be written. Nothing is written to
// standard output unless every report is sound.
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/printable.h"
#include "platform/platform.h"
#include "options.h"
#include "report_formats.h"
#include "report_reader.h"

namespace {

constexpr int kBadReportStatus = 3;

// The code page of the names in a report of the Windows build (CR LF lines)
// unless --code-page says otherwise: on Windows the system's own, as the
// Windows build wrote them; elsewhere the one of most such reports.
#ifdef _WIN32
constexpr unsigned kWindowsReportCodePage = platform::kAnsiCodePage;
#else
constexpr unsigned kWindowsReportCodePage = 1252;
#endif

// Reads the report at `path` whole; false, with `error` saying why, when it
// cannot (only a regular file is read: a FIFO or a device is refused).
bool ReadReport(const char* path, std::string& bytes, std::string& error) {
  switch (platform::ReadWholeFile(path, bytes)) {
    case platform::WholeFileStatus::kRead: return true;
    case platform::WholeFileStatus::kMissing: error = "no such file"; break;
    case platform::WholeFileStatus::kRefused: error = "cannot be opened"; break;
    case platform::WholeFileStatus::kNotRegularFile: error = "not a regular file"; break;
    case platform::WholeFileStatus::kReadError: error = "read error"; break;
  }
  return false;
}

// A code page's number: decimal digits, no sign.
bool ParseCodePage(std::string_view digits, unsigned& codePage) {
  if (digits.empty() || digits.size() > 9) return false;
  codePage = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    codePage = codePage * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  report::Format format = report::Format::kGnu;
  std::optional<unsigned> codePage;  // what --code-page gives
  const tools::Program program{
      "xmlsweep-report", XMLSWEEP_VERSION,
      "xmlsweep-report [--format " + report::FormatNames() + "] [--code-page N] [--] [REPORT...]",
      "Writes the entries of reports that xmlsweep wrote (./result.txt by default) in one format.",
      "Exit status: the number of failing files (at most 254); 2 wrong usage; 3 a report that cannot be\n"
      "read or is not a complete report. See xmlsweep-report(1)."};
  const std::vector<tools::Option> options = {
      tools::NamedOption("--format", "FORMAT", tools::kFormatHelp, "format", report::FormatByName, format),
      {"--code-page", "N",
       "the code page of the names in every report (by default: in a report of the\n"
       "Windows build, the ANSI code page; in any other, the bytes as they are)",
       [&](std::string_view value, std::string& problem) {
         unsigned n = 0;
         if (!ParseCodePage(value, n) || n == platform::kAnsiCodePage || !platform::HasCodePage(n)) {
           problem = "unsupported code page \"" + std::string(value) + "\"";
           return false;
         }
         codePage = n;
         return true;
       }},
  };
  std::vector<std::string> reports;
  if (const int status = tools::ReadCommandLine(argc, argv, program, options, reports); status >= 0) return status;
  if (reports.empty()) reports.emplace_back("result.txt");

  // Without the current directory every path stays as the report gives it.
  std::string currentDir;
  platform::GetCurrentDir(currentDir);
  std::vector<batch::Outcome> entries;
  bool sound = true;
  for (const std::string& path : reports) {
    std::string text;
    std::string error;
    if (!ReadReport(path.c_str(), text, error)) {
      batch::WriteShownLine(stderr, "xmlsweep-report: ", path + ": cannot read: " + error);
      sound = false;
      continue;
    }
    // The names are converted, and so is the current directory they are
    // compared with (the system's own code page gave it on Windows).
    std::string_view reportDir = currentDir;
    std::string converted;
    std::string convertedDir;
    const bool convertedNames = codePage || report::HasWindowsLineEnds(text);
    if (convertedNames) {
      const unsigned n = codePage.value_or(kWindowsReportCodePage);
      if (!platform::ConvertToUtf8(n, text, converted)) {
        batch::WriteShownLine(stderr, "xmlsweep-report: ",
                              path + ": cannot convert its names from code page " +
                                  (n == platform::kAnsiCodePage ? std::string("ANSI") : std::to_string(n)));
        sound = false;
        continue;
      }
      text = std::move(converted);
      if (!platform::kEightBitIsUtf8 && platform::ConvertToUtf8(platform::kAnsiCodePage, currentDir, convertedDir)) {
        reportDir = convertedDir;
      }
    }
    const std::size_t first = entries.size();
    if (!report::ParseReport(text, reportDir, entries, error)) {
      batch::WriteShownLine(stderr, "xmlsweep-report: ", path + ": " + error);
      sound = false;
      continue;
    }
    // The notes are looked for only while every report is sound: nothing is
    // written otherwise.
    if (sound) report::AddNotes(entries, first, convertedNames);
  }
  if (!sound) return kBadReportStatus;

  // A report does not say which rules its files were read by.
  const std::string out = report::FormatEntries(format, entries, {XMLSWEEP_VERSION, std::nullopt});
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("xmlsweep-report: error writing the output\n", stderr);
    return kBadReportStatus;
  }
  const std::size_t failing = report::CountFailingFiles(entries);
  return platform::ExitStatus(failing > INT_MAX ? INT_MAX : static_cast<int>(failing));
}
