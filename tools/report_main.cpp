// xmlsweep-report [--format gnu|github|sarif|junit|json] [REPORT...]: reads
// reports that xmlsweep wrote (./result.txt by default) and writes their
// entries to standard output in one format, as one list in argument order.
// Exit status: the number of failing files in all the reports, clamped as
// xmlsweep clamps its own; 2 wrong usage; 3 a report that cannot be read or
// is not a complete report of xmlsweep, or output that could not be written.
// Nothing is written to standard output unless every report is sound.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "batch/printable.h"
#include "platform/platform.h"
#include "report_formats.h"
#include "report_reader.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kBadReportStatus = 3;

constexpr const char* kUsage = "usage: xmlsweep-report [--format gnu|github|sarif|junit|json] [REPORT...]\n";

bool ReadWholeFile(const char* path, std::string& bytes, std::string& error) {
  std::FILE* const file = std::fopen(path, "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  const bool ok = !std::ferror(file);
  if (!ok) error = std::strerror(errno);
  std::fclose(file);
  return ok;
}

// The problem may quote an argument: it is written as names are.
int Usage(const std::string& problem) {
  batch::WriteLine(stderr, "xmlsweep-report: ", problem);
  std::fputs(kUsage, stderr);
  return kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
  report::Format format = report::Format::kGnu;
  std::vector<const char*> reports;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--format" || arg.starts_with("--format="))) {
      std::string_view name;
      if (arg == "--format") {
        if (++i == argc) return Usage("--format needs a format");
        name = argv[i];
      } else {
        name = arg.substr(9);
      }
      if (!report::FormatByName(name, format)) {
        return Usage("unknown format \"" + std::string(name) + "\"");
      }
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

  std::string currentDir;
  platform::GetCurrentDir(currentDir);  // without it every path stays as the report gives it
  std::vector<report::Entry> entries;
  bool sound = true;
  for (const char* path : reports) {
    std::string text;
    std::string error;
    if (!ReadWholeFile(path, text, error)) {
      batch::WriteLine(stderr, "xmlsweep-report: ", std::string(path) + ": cannot read: " + error);
      sound = false;
    } else if (!report::ParseReport(text, currentDir, entries, error)) {
      batch::WriteLine(stderr, "xmlsweep-report: ", std::string(path) + ": " + error);
      sound = false;
    }
  }
  if (!sound) return kBadReportStatus;

  const std::string out = report::FormatEntries(format, entries, XMLSWEEP_VERSION);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("xmlsweep-report: error writing the output\n", stderr);
    return kBadReportStatus;
  }
  const std::size_t failing = report::CountFailingFiles(entries);
  return platform::ExitStatus(failing > INT_MAX ? INT_MAX : static_cast<int>(failing));
}
