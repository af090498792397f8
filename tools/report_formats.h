// Report entries in the formats that editors, CI services and scripts read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report_reader.h"

namespace report {

enum class Format : std::uint8_t {
  kGnu,     // path:line:column: error: message
  kGithub,  // GitHub Actions workflow commands
  kSarif,   // SARIF 2.1.0, as GitHub code scanning takes it
  kJunit,   // JUnit XML, one testcase per failing file
  kJson,    // an array of {"path", "line", "column", "message", "level"}; "name" for a directory
};

// The format of this name: "gnu", "github", "sarif", "junit" or "json".
bool FormatByName(std::string_view name, Format& format);

// The entries in `format`, whole, with "\n" line ends. `version` is the
// tool's, which SARIF names.
std::string FormatEntries(Format format, const std::vector<Entry>& entries, std::string_view version);

}  // namespace report
