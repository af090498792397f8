// Outcomes in the formats that editors, CI services and scripts read: the
// entries of a report (xmlsweep-report) or of a check (xmlsweep-check).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/diagnostic.h"
#include "batch/outcome.h"

namespace report {

enum class Format : std::uint8_t {
  kGnu,     // path:line:column: error: message [rule], and a line per note
  kGithub,  // GitHub Actions workflow commands
  kSarif,   // SARIF 2.1.0, as GitHub code scanning takes it
  kJunit,   // JUnit XML, one testcase per failing file
  kJson,    // an array of {"path", "line", "column", "message", "level", "rule", "rules", "notes"}
};

// The format of this name: "gnu", "github", "sarif", "junit" or "json".
bool FormatByName(std::string_view name, Format& format);

// The names of the formats, "gnu|github|...", for a usage line.
std::string FormatNames();

// Whether the format is a line or a few per entry, which can go out as each
// entry is found (gnu, github), rather than one document.
bool IsLineFormat(Format format);

// What the formats say of the run as a whole.
struct Run {
  std::string_view version;           // the tool's, which SARIF names
  std::optional<xml::Rules> rules;    // the rules files were read by, where known
};

// The outcomes that outputs list (failed files, directories not checked;
// the others are left out) in `format`, whole, with "\n" line ends.
std::string FormatEntries(Format format, const std::vector<batch::Outcome>& entries, const Run& run);

// The lines of one such outcome in a line format; the gnu format's columns
// in `unit`.
std::string FormatEntry(Format format, const batch::Outcome& entry,
                        batch::ColumnUnit unit = batch::ColumnUnit::kUtf16);

}  // namespace report
