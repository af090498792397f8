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

// The entries of a report are outcomes as the walk hands them on, read
// back: kParseError (one of the reader's messages, with its arguments, at a
// line and column), kCannotOpen ("can not open file NAME"), kNotChecked (an
// empty error text: too large for memory, or not convertible) and
// kDirectoryNotChecked ("Can't Change Directory to NAME"). Their `path` is
// relative to the current directory with "/" separators, or absolute (with
// "/" separators too) for a file that does not lie below it; the bytes are
// the report's, in whatever encoding the names came. A directory not
// checked has its bare name, and is not `located`: the report says no more.

// Whether the entry is a failing file (every kind but a directory not checked).
inline bool IsFailingFile(const batch::Outcome& entry) { return entry.FileFailed(); }

inline std::size_t CountFailingFiles(const std::vector<batch::Outcome>& entries) {
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), IsFailingFile));
}

// Whether `text` is a report of the Windows build: its first line ends with
// CR LF. Its names are then in an ANSI code page.
bool HasWindowsLineEnds(std::string_view text);

// Parses the whole report `text` and appends its entries to `entries`. Paths
// that lie below `currentDir` (as platform::GetCurrentDir gives it) become
// relative to it. False, with `error` saying why and `entries` as it was,
// when `text` is not a complete report as xmlsweep writes it.
bool ParseReport(std::string_view text, std::string_view currentDir, std::vector<batch::Outcome>& entries,
                 std::string& error);

// Gives each parse error of `entries` from index `first` on the notes of
// its file, which a report does not hold: the file is read again, by the
// rules its message belongs to, and its notes are taken when it still fails
// with the same message at the same place; otherwise the entry stays as it
// is. Names converted from a code page (`converted`) are the file's own
// only where they are ASCII, which every code page writes alike.
void AddNotes(std::vector<batch::Outcome>& entries, std::size_t first, bool converted);

}  // namespace report
