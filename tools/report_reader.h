// Reading a report that xmlsweep wrote (result.txt) back into its entries,
// exactly: a file that is not such a report, or one of a run that did not
// finish, is refused with the reason.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/outcome.h"
#include "xml/messages.h"

namespace report {

// One of the kinds of entry that a report lists: kParseError (one of the
// reader's messages, at a line and column), kCannotOpen ("can not open file
// NAME"), kNotChecked (an empty error text: too large for memory, or not
// convertible) and kDirectoryNotChecked ("Can't Change Directory to NAME").
using EntryKind = batch::Verdict;

struct Entry {
  EntryKind kind = EntryKind::kParseError;
  xml::Message message = xml::Message::kCount;  // meaningful for kParseError only
  std::string text;  // kParseError: the message with its arguments (XML 1.0's rules); "" for a fixed one
  // Relative to the current directory with "/" separators, or absolute (with
  // "/" separators too) for a file that does not lie below it. The bytes are
  // the report's, in whatever encoding the names came. A directory not
  // checked has its bare name: the report says no more.
  std::string path;
  std::int64_t line = 0;  // from 1; 0: no position
  std::int64_t column = 0;
  // A directory not checked whose path leads to it (xmlsweep-check knows the
  // path it walked; a report gives the bare name only).
  bool located = false;
};

// Whether the entry is a failing file (every kind but a directory not checked).
inline bool IsFailingFile(const Entry& entry) { return entry.kind != EntryKind::kDirectoryNotChecked; }

inline std::size_t CountFailingFiles(const std::vector<Entry>& entries) {
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), IsFailingFile));
}

// Whether `text` is a report of the Windows build: its first line ends with
// CR LF. Its names are then in an ANSI code page.
bool HasWindowsLineEnds(std::string_view text);

// Parses the whole report `text` and appends its entries to `entries`. Paths
// that lie below `currentDir` (as platform::GetCurrentDir gives it) become
// relative to it. False, with `error` saying why and `entries` as it was,
// when `text` is not a complete report as xmlsweep writes it.
bool ParseReport(std::string_view text, std::string_view currentDir, std::vector<Entry>& entries,
                 std::string& error);

}  // namespace report
