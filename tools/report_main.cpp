// xmlsweep-report [--format gnu|github|sarif|junit|json] [--code-page N]
// [REPORT...]: reads reports that xmlsweep wrote (./result.txt by default)
// and writes their entries to standard output in one format, as one list in
// argument order. Names in a report of the Windows build are converted from
// its code page to UTF-8 first; --code-page N converts every report's.
// Exit status: the number of failing files in all the reports, clamped as
// xmlsweep clamps its own; 2 wrong usage; 3 a report that cannot be read or
// is not a complete report of xmlsweep, or output that could not be written.
// Nothing is written to standard output unless every report is sound.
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

constexpr int kUsageStatus = 2;
constexpr int kBadReportStatus = 3;

constexpr const char* kUsage =
    "usage: xmlsweep-report [--format gnu|github|sarif|junit|json] [--code-page N] [REPORT...]\n";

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

// The problem may quote an argument: it is written as names are.
int Usage(const std::string& problem) {
  batch::WriteShownLine(stderr, "xmlsweep-report: ", problem);
  std::fputs(kUsage, stderr);
  return kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
  report::Format format = report::Format::kGnu;
  std::optional<unsigned> codePage;  // what --code-page gives
  std::vector<const char*> reports;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view value;
    tools::OptionMatch match = tools::OptionMatch::kNo;
    if (options && arg == "--") {
      options = false;
    } else if (options && (match = tools::TakeOption(argc, argv, i, "--format", value)) != tools::OptionMatch::kNo) {
      if (match == tools::OptionMatch::kMissingValue) return Usage("--format needs a format");
      if (!report::FormatByName(value, format)) {
        return Usage("unknown format \"" + std::string(value) + "\"");
      }
    } else if (options &&
               (match = tools::TakeOption(argc, argv, i, "--code-page", value)) != tools::OptionMatch::kNo) {
      if (match == tools::OptionMatch::kMissingValue) return Usage("--code-page needs a code page");
      const std::string_view number = value;
      unsigned n = 0;
      if (!ParseCodePage(number, n) || n == platform::kAnsiCodePage || !platform::HasCodePage(n)) {
        return Usage("unsupported code page \"" + std::string(number) + "\"");
      }
      codePage = n;
    } else if (options && arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs("Writes the entries of reports that xmlsweep wrote (./result.txt by default) in one format.\n",
                 stdout);
      return 0;
    } else if (options && arg == "--version") {
      std::puts("xmlsweep-report " XMLSWEEP_VERSION);
      return 0;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + std::string(arg));
    } else {
      reports.push_back(argv[i]);
    }
  }
  if (reports.empty()) reports.push_back("result.txt");

  // Without the current directory every path stays as the report gives it.
  std::string currentDir;
  platform::GetCurrentDir(currentDir);
  std::vector<batch::Outcome> entries;
  bool sound = true;
  for (const char* path : reports) {
    std::string text;
    std::string error;
    if (!ReadReport(path, text, error)) {
      batch::WriteShownLine(stderr, "xmlsweep-report: ", std::string(path) + ": cannot read: " + error);
      sound = false;
      continue;
    }
    // The names are converted, and so is the current directory they are
    // compared with (the system's own code page gave it on Windows).
    std::string_view reportDir = currentDir;
    std::string converted;
    std::string convertedDir;
    if (codePage || report::HasWindowsLineEnds(text)) {
      const unsigned n = codePage.value_or(kWindowsReportCodePage);
      if (!platform::ConvertToUtf8(n, text, converted)) {
        batch::WriteShownLine(stderr, "xmlsweep-report: ",
                         std::string(path) + ": cannot convert its names from code page " +
                             (n == platform::kAnsiCodePage ? std::string("ANSI") : std::to_string(n)));
        sound = false;
        continue;
      }
      text = std::move(converted);
      if (!platform::kEightBitIsUtf8 && platform::ConvertToUtf8(platform::kAnsiCodePage, currentDir, convertedDir)) {
        reportDir = convertedDir;
      }
    }
    if (!report::ParseReport(text, reportDir, entries, error)) {
      batch::WriteShownLine(stderr, "xmlsweep-report: ", std::string(path) + ": " + error);
      sound = false;
    }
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
