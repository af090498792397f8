// What became of one entry of a walk, in one type that every output reads:
// the report (result.txt), the failures at a terminal, and the formats of
// xmlsweep-check. Nothing is read back out of a text: the verdict says
// what kind of entry it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "xml/document.h"

namespace batch {

enum class Verdict : std::uint8_t {
  kPassed,               // a file, well-formed
  kParseError,           // a file that failed with a message at a position
  kCannotOpen,           // a file that could not be opened or read: "can not open file NAME"
  kNotChecked,           // a file that memory did not suffice for (on Windows also: its 8-bit text
                         // was not converted); an empty error text
  kDirectoryNotChecked,  // a directory that could not be entered (or listed, for lack of resources)
  kWayLost,              // no way led back up to a directory: the walk stopped there
  kCount
};

// The lines an entry gives in result.txt.
enum class ReportLines : std::uint8_t {
  kNone,            // a file that passed
  kFailedFile,      // "ParseError : ERROR TEXT", then "CheckFile:DIR\NAME Fail~~"
  kDirectoryName,   // "Can't Change Directory to NAME"
  kDirectoryPath,   // "Can't Change Directory to DIR": the path no way led back to
};

struct VerdictInfo {
  Verdict verdict;
  bool file;          // a file checked: counted, and a failing one unless it passed
  const char* level;  // "error" or "warning" where outputs list it; "" where they do not
  ReportLines lines;
  // Where the reader gives no message: the headline's message and the rule
  // name (stable: code scanning tracks alerts by it). Empty for a parse
  // error, whose message and rule are the reader's.
  const char* headline;
  const char* rule;
};

inline constexpr VerdictInfo kVerdicts[] = {
    {Verdict::kPassed, true, "", ReportLines::kNone, "", ""},
    {Verdict::kParseError, true, "error", ReportLines::kFailedFile, "", ""},
    {Verdict::kCannotOpen, true, "error", ReportLines::kFailedFile, "can not open file", "cannot-open"},
    {Verdict::kNotChecked, true, "error", ReportLines::kFailedFile, "file could not be checked (empty error text)",
     "not-checked"},
    {Verdict::kDirectoryNotChecked, false, "warning", ReportLines::kDirectoryName, "directory not checked",
     "directory-not-checked"},
    {Verdict::kWayLost, false, "", ReportLines::kDirectoryPath, "", ""},
};

constexpr bool VerdictsInOrder() {
  for (std::size_t i = 0; i < std::size(kVerdicts); ++i) {
    if (kVerdicts[i].verdict != static_cast<Verdict>(i)) return false;
  }
  return std::size(kVerdicts) == static_cast<std::size_t>(Verdict::kCount);
}
static_assert(VerdictsInOrder(), "one entry per verdict, in the order of Verdict");

inline const VerdictInfo& InfoOf(Verdict v) { return kVerdicts[static_cast<std::size_t>(v)]; }

// What the walk found at one entry. Outcomes are handed on in the walk's
// order, which is the order of the report.
struct Outcome {
  Verdict verdict = Verdict::kPassed;
  // A file: its name as listed, or the path as given; a directory not
  // checked: the name the walk tried, as the report gives it.
  std::string name;
  // A file: the path of its directory as the report writes it (absolute,
  // the system's separators); the way lost: the path no way led back to.
  std::string dir;
  // A file and a directory not checked: the path from where the walk
  // started, as given there, then the names on the way joined with "/".
  std::string path;
  std::string errorText;   // a failed file: the reader's error text, as the report writes it (empty: kNotChecked)
  xml::ErrorDetail error;  // kParseError: where, why, and the notes

  bool IsFile() const { return InfoOf(verdict).file; }
  bool FileFailed() const { return IsFile() && verdict != Verdict::kPassed; }
};

}  // namespace batch
