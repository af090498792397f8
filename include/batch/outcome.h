// What became of one entry of a walk, in one type that every output reads:
// the report (result.txt), the failures at a terminal, the formats of
// xmlsweep-check, and xmlsweep-report, which reads a report back into
// outcomes. Nothing is read back out of a text: the verdict says what kind
// of entry it is, and the tables below what each kind is called and means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "xml/document.h"

namespace batch {

enum class Verdict : std::uint8_t {
  kPassed,               // a file, well-formed
  kParseError,           // a file that failed with a message at a position
  kCannotOpen,           // a file that could not be opened or read: "can not open file NAME"
  kNotChecked,           // a file that memory did not suffice for (on Windows also: its 8-bit text
                         // was not converted); an empty error text
  kDirectoryNotChecked,  // a directory that could not be entered (or listed, for lack of resources)
  kDirectoryNotListed,   // a directory entered but not listed (no read permission): nothing below it
                         // checked; the report says nothing of it
  kWayLost,              // no way led back up to a directory: the walk stopped there
  kCount
};

// The lines an entry gives in result.txt.
enum class ReportLines : std::uint8_t {
  kNone,            // a file that passed, a directory not listed
  kFailedFile,      // "ParseError : ERROR TEXT", then "CheckFile:DIR\NAME Fail~~"
  kDirectoryName,   // "Can't Change Directory to NAME"
  kDirectoryPath,   // "Can't Change Directory to DIR": the path no way led back to
};

struct VerdictInfo {
  Verdict verdict;
  bool file;          // a file checked: counted, and a failing one unless it passed
  const char* level;  // "error" or "warning" where outputs list it; "" where they do not
  ReportLines lines;
  // Where the reader gives no message: the headline's message, the rule
  // name (stable: code scanning tracks alerts by it) and what
  // `xmlsweep-check --explain RULE` says of it, as for the reader's
  // messages (xml/messages.h). Empty for a parse error, whose message and
  // rule are the reader's, and for the kinds that outputs do not list.
  const char* headline;
  const char* rule;
  const char* meaning;
  const char* example;
  const char* fix;
};

inline constexpr VerdictInfo kVerdicts[] = {
    {Verdict::kPassed, true, "", ReportLines::kNone, "", "", "", "", ""},
    {Verdict::kParseError, true, "error", ReportLines::kFailedFile, "", "", "", "", ""},
    {Verdict::kCannotOpen, true, "error", ReportLines::kFailedFile, "can not open file", "cannot-open",
     "The file could not be opened or read: it vanished, may not be read, or is no regular file (a FIFO, a "
     "socket, a device, a link that leads nowhere).",
     "ln -s missing.xml a.xml", "Make it a regular file that the user who runs the check may read, or move it out "
     "of the tree."},
    {Verdict::kNotChecked, true, "error", ReportLines::kFailedFile, "file could not be checked (empty error text)",
     "not-checked",
     "The file could not be checked: memory did not suffice for it, or on Windows the system would not convert "
     "its 8-bit text.",
     "(a file larger than the memory the check may take, as under ulimit -v)",
     "Check it where there is more memory, or split it into smaller files."},
    {Verdict::kDirectoryNotChecked, false, "warning", ReportLines::kDirectoryName, "directory not checked",
     "directory-not-checked",
     "A directory could not be entered (or, for lack of resources, not listed), so nothing below it was checked.",
     "chmod 000 docs/private",
     "Let the user who runs the check enter and list it (chmod u+rx), or move it out of the tree."},
    {Verdict::kDirectoryNotListed, false, "", ReportLines::kNone, "", "", "", "", ""},
    {Verdict::kWayLost, false, "", ReportLines::kDirectoryPath, "", "", "", "", ""},
};

constexpr bool VerdictsInOrder() {
  for (std::size_t i = 0; i < std::size(kVerdicts); ++i) {
    if (kVerdicts[i].verdict != static_cast<Verdict>(i)) return false;
  }
  return std::size(kVerdicts) == static_cast<std::size_t>(Verdict::kCount);
}
static_assert(VerdictsInOrder(), "one entry per verdict, in the order of Verdict");

inline const VerdictInfo& InfoOf(Verdict v) { return kVerdicts[static_cast<std::size_t>(v)]; }

// Whether outputs list an entry of this kind: a failed file, a directory
// not checked.
inline bool IsListed(Verdict v) { return *InfoOf(v).level != '\0'; }

// What an entry was read by and found, in the words of every output: one
// rule per reader message, then one per kind of entry without a message
// that outputs list. SARIF lists them in this order, and the man page of
// xmlsweep-check lists them all.
struct Rule {
  std::string_view id;        // stable: code scanning tracks alerts by it
  std::string_view headline;  // the message ("{}" for each argument)
  std::string_view meaning;
  std::string_view example;
  std::string_view fix;
  std::string_view level;          // "error" or "warning"
  const xml::MessageInfo* message;  // the reader's message, or null for a kind of entry
};

namespace detail {
constexpr bool HasRule(const VerdictInfo& info) { return *info.rule != '\0'; }
constexpr std::size_t CountVerdictRules() {
  std::size_t n = 0;
  for (const VerdictInfo& info : kVerdicts) n += HasRule(info) ? 1 : 0;
  return n;
}
}  // namespace detail

inline constexpr std::size_t kRuleCount = std::size(xml::kMessages) + detail::CountVerdictRules();

inline Rule RuleAt(std::size_t index) {
  if (index < std::size(xml::kMessages)) {
    const xml::MessageInfo& m = xml::kMessages[index];
    return {m.rule, m.text, m.meaning, m.example, m.fix, "error", &m};
  }
  index -= std::size(xml::kMessages);
  for (const VerdictInfo& info : kVerdicts) {
    if (!detail::HasRule(info)) continue;
    if (index-- == 0) return {info.rule, info.headline, info.meaning, info.example, info.fix, info.level, nullptr};
  }
  return {};
}

// The index of the rule that an entry of kind `v` breaks; a parse error's
// is its message's. kRuleCount for a kind without a rule.
inline std::size_t RuleIndexOf(Verdict v, xml::Message message) {
  if (v == Verdict::kParseError) return static_cast<std::size_t>(message);
  std::size_t index = std::size(xml::kMessages);
  for (const VerdictInfo& info : kVerdicts) {
    if (info.verdict == v) return detail::HasRule(info) ? index : kRuleCount;
    index += detail::HasRule(info) ? 1 : 0;
  }
  return kRuleCount;
}

// The rule whose id is `id`; false when there is none.
inline bool RuleIndexByName(std::string_view id, std::size_t& index) {
  for (index = 0; index < kRuleCount; ++index) {
    if (RuleAt(index).id == id) return true;
  }
  return false;
}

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
  // A file and a directory not checked or not listed: the path from where
  // the walk started, as given there, then the names on the way joined
  // with "/" (empty: where a walk started without a path). Read back from
  // a report: the path relative to the current directory, with "/".
  std::string path;
  // False for a directory not checked that a report gives by its bare
  // name only (in `path`), which leads nowhere from here.
  bool located = true;
  std::string errorText;   // a failed file: the reader's error text, as the report writes it (empty: kNotChecked)
  xml::ErrorDetail error;  // kParseError: where, why, and the notes

  bool IsFile() const { return InfoOf(verdict).file; }
  bool FileFailed() const { return IsFile() && verdict != Verdict::kPassed; }
  std::size_t RuleIndex() const { return RuleIndexOf(verdict, error.message); }
};

}  // namespace batch
