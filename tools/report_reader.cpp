#include "report_reader.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "batch/report_lines.h"

namespace report {

namespace {

// The lines of a report, as xmlsweep writes them.
constexpr std::string_view kParseErrorPrefix = batch::kParseError;
constexpr std::string_view kCheckFilePrefix = batch::kCheckFile;
constexpr std::string_view kCheckFileSuffix = batch::kCheckFileEnd;
constexpr std::string_view kCantChangePrefix = batch::kCannotEnter;
constexpr std::string_view kTotalPrefix = batch::kTotalBefore;
constexpr std::string_view kTotalSuffix = batch::kTotalAfter;
// The error texts that are not a message at a position.
constexpr std::string_view kCannotOpenPrefix = xml::kCannotOpenFile;

// A count as printf writes it: decimal digits, no sign, no leading zero.
bool ParseCount(std::string_view digits, std::int64_t& value) {
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
  value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    if (value > (INT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// Removes the decimal digits at the end of `s` and returns them.
std::string_view TakeTrailingDigits(std::string_view& s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] >= '0' && s[n - 1] <= '9') --n;
  const std::string_view digits = s.substr(n);
  s.remove_suffix(digits.size());
  return digits;
}

// Reads "NAME Line:L, Col:C MESSAGE" from its end, so that NAME may hold
// anything, a " Line:" of its own too.
bool ReadPositionedText(std::string_view text, Entry& entry, std::string_view& name) {
  for (std::size_t i = 0; i < std::size(xml::kMessages); ++i) {
    std::string_view rest = text;
    std::string_view message = xml::kMessages[i].text;
    entry.text.clear();
    if (message.find("{}") != std::string_view::npos) {
      // A message with arguments (XML 1.0's rules), after the last ", Col:C "
      // that it matches.
      std::vector<std::string_view> args;
      std::size_t at = rest.rfind(", Col:");
      for (; at != std::string_view::npos; at = at ? rest.rfind(", Col:", at - 1) : std::string_view::npos) {
        const std::size_t space = rest.find(' ', at + 6);
        if (space == std::string_view::npos) continue;
        args.clear();
        if (xml::MatchText(message, rest.substr(space + 1), args)) break;
      }
      if (at == std::string_view::npos) continue;
      message = rest.substr(rest.find(' ', at + 6) + 1);
      entry.text = std::string(message);
    }
    if (!rest.ends_with(message)) continue;
    rest.remove_suffix(message.size());
    if (!rest.ends_with(' ')) continue;
    rest.remove_suffix(1);
    const std::string_view column = TakeTrailingDigits(rest);
    if (!rest.ends_with(", Col:")) continue;
    rest.remove_suffix(6);
    const std::string_view line = TakeTrailingDigits(rest);
    if (!rest.ends_with(" Line:")) continue;
    rest.remove_suffix(6);
    std::int64_t l, c;
    if (!ParseCount(line, l) || !ParseCount(column, c) || l == 0 || c == 0) continue;
    entry.kind = EntryKind::kParseError;
    entry.message = static_cast<xml::Message>(i);
    entry.line = l;
    entry.column = c;
    name = rest;
    return true;
  }
  return false;
}

// Splits "DIR\NAME" of a CheckFile line for the file `name`; false when it
// does not end with a backslash and that name.
bool SplitDirectory(std::string_view dirAndName, std::string_view name, std::string_view& dir) {
  if (name.empty() || dirAndName.size() <= name.size() || !dirAndName.ends_with(name)) return false;
  const std::size_t separator = dirAndName.size() - name.size() - 1;
  if (dirAndName[separator] != '\\') return false;
  dir = dirAndName.substr(0, separator);
  return true;
}

bool EqualFolded(char a, char b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return fold(a) == fold(b);
}

// `path` below the directory `dir`, relative to it; false when it does not
// lie below it. Windows compares names ignoring ASCII case, as its file
// systems do.
bool RelativeTo(std::string_view path, std::string_view dir, char separator, bool ignoreCase,
                std::string_view& relative) {
  if (dir.empty() || path.size() <= dir.size()) return false;
  const auto prefix = path.substr(0, dir.size());
  if (ignoreCase ? !std::equal(prefix.begin(), prefix.end(), dir.begin(), EqualFolded) : prefix != dir) return false;
  if (dir.back() == separator) {  // a root: "/" or "C:\"
    relative = path.substr(dir.size());
    return true;
  }
  if (path[dir.size()] != separator) return false;  // "/a/bc" is not below "/a/b"
  relative = path.substr(dir.size() + 1);
  return true;
}

// The path of the file `name` in the directory `dir` as the report gives it,
// relative to `currentDir` where it lies below it, with "/" separators. On
// Windows a name holds no backslash, so each one is a separator; on POSIX
// systems "/" is the only one.
std::string OutputPath(std::string_view dir, std::string_view name, bool windows, std::string_view currentDir) {
  const char separator = windows ? '\\' : '/';
  std::string path(dir);
  if (!path.empty() && path.back() != separator) path += separator;
  path += name;
  std::string_view relative;
  if (RelativeTo(path, currentDir, separator, windows, relative)) path = std::string(relative);
  if (windows) std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Whether a "Can't Change Directory to" line names a path rather than an
// entry's bare name: the walk writes the path (or nothing, when it never
// learnt one) only when it found no way back up, and stops there.
bool IsPathOfLostWay(std::string_view name, bool windows) {
  if (name.empty()) return true;
  if (!windows) return name[0] == '/';
  const bool drive = name.size() >= 3 && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':' &&
                     name[2] == '\\';
  return drive || name.starts_with("\\\\");
}

enum class FileEntryResult { kRead, kNotAnErrorText, kOtherFile };

// The entry for a failing file from its error text and the "DIR\NAME" of the
// CheckFile line after it.
FileEntryResult ReadFileEntry(std::string_view errorText, std::string_view dirAndName, bool windows,
                              std::string_view currentDir, Entry& entry) {
  std::string_view name;
  std::string_view dir;
  if (errorText.empty()) {
    // Nothing but the CheckFile line names the file. A name on Windows holds
    // no backslash; on POSIX systems one may, and a directory's too, so the
    // last backslash is taken, which is right unless the name holds one.
    const std::size_t separator = dirAndName.rfind('\\');
    if (separator == std::string_view::npos || separator + 1 == dirAndName.size()) {
      return FileEntryResult::kOtherFile;
    }
    entry = Entry{};
    entry.kind = EntryKind::kNotChecked;
    name = dirAndName.substr(separator + 1);
    dir = dirAndName.substr(0, separator);
  } else {
    // Both readings may fit the text ("can not open file x Line:1, Col:1
    // Document is empty" may be either); the CheckFile line tells which.
    const bool positioned = ReadPositionedText(errorText, entry, name);
    const bool cannotOpen = errorText.starts_with(kCannotOpenPrefix);
    if (!positioned && !cannotOpen) return FileEntryResult::kNotAnErrorText;
    if (positioned && SplitDirectory(dirAndName, name, dir)) {
      // A message at a position.
    } else if (cannotOpen && SplitDirectory(dirAndName, name = errorText.substr(kCannotOpenPrefix.size()), dir)) {
      entry = Entry{};
      entry.kind = EntryKind::kCannotOpen;
    } else {
      return FileEntryResult::kOtherFile;
    }
  }
  entry.path = OutputPath(dir, name, windows, currentDir);
  return FileEntryResult::kRead;
}

}  // namespace

bool HasWindowsLineEnds(std::string_view text) {
  const std::size_t firstEnd = text.find('\n');
  return firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r';
}

bool ParseReport(std::string_view text, std::string_view currentDir, std::vector<Entry>& entries,
                 std::string& error) {
  // The Windows build writes the report in text mode, with CR LF line ends
  // and Windows paths; the POSIX build writes LF and POSIX paths.
  const bool windows = HasWindowsLineEnds(text);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    std::string_view line = text.substr(start, end - start);
    if (windows) {
      if (!line.ends_with('\r')) {
        error = "line " + std::to_string(lines.size() + 1) + " ends without CR before its LF, unlike line 1";
        return false;
      }
      line.remove_suffix(1);
    }
    lines.push_back(line);
  }
  const std::string_view last = text.substr(start);

  std::vector<Entry> found;
  std::int64_t files = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string where = "line " + std::to_string(i + 1);
    if (line.starts_with(kParseErrorPrefix)) {
      const bool paired = i + 1 < lines.size() && lines[i + 1].starts_with(kCheckFilePrefix) &&
                          lines[i + 1].ends_with(kCheckFileSuffix) &&
                          lines[i + 1].size() >= kCheckFilePrefix.size() + kCheckFileSuffix.size();
      if (!paired) {
        error = where + " (ParseError) is not followed by the CheckFile line of its file";
        return false;
      }
      const std::string_view next = lines[++i];
      const std::string_view dirAndName =
          next.substr(kCheckFilePrefix.size(), next.size() - kCheckFilePrefix.size() - kCheckFileSuffix.size());
      Entry entry;
      switch (ReadFileEntry(line.substr(kParseErrorPrefix.size()), dirAndName, windows, currentDir, entry)) {
        case FileEntryResult::kRead: break;
        case FileEntryResult::kNotAnErrorText:
          error = where + " holds no error text that the reader writes";
          return false;
        case FileEntryResult::kOtherFile:
          error = "line " + std::to_string(i + 1) + " (CheckFile) does not name the file of the line before it";
          return false;
      }
      found.push_back(std::move(entry));
      ++files;
    } else if (line.starts_with(kCantChangePrefix)) {
      const std::string_view name = line.substr(kCantChangePrefix.size());
      if (name == ".") {
        error = where + ": the run could not enter the directory it started in; nothing was checked";
        return false;
      }
      if (IsPathOfLostWay(name, windows)) {
        error = where + ": the run stopped early, finding no way back up to \"" + std::string(name) +
                "\"; the rest of the tree was not checked";
        return false;
      }
      Entry entry;
      entry.kind = EntryKind::kDirectoryNotChecked;
      entry.path = name;
      found.push_back(std::move(entry));
    } else if (line.starts_with(kCheckFilePrefix)) {
      error = where + " (CheckFile) follows no ParseError line";
      return false;
    } else if (line.starts_with(kTotalPrefix)) {
      error = where + ": a total line before the end";
      return false;
    } else {
      error = where + " is not a line that xmlsweep writes: this is not its report";
      return false;
    }
  }

  std::int64_t total;
  if (!last.starts_with(kTotalPrefix) || !last.ends_with(kTotalSuffix) ||
      last.size() < kTotalPrefix.size() + kTotalSuffix.size() ||
      !ParseCount(last.substr(kTotalPrefix.size(), last.size() - kTotalPrefix.size() - kTotalSuffix.size()),
                  total)) {
    error = lines.empty() && last.empty()
                ? std::string("empty, without the total line: the run did not finish")
                : "no total line at the end (line " + std::to_string(lines.size() + 1) +
                      "): the run did not finish, or this is not a report of xmlsweep";
    return false;
  }
  if (total != files) {
    error = "the total line says " + std::to_string(total) + " failing files, but the report lists " +
            std::to_string(files);
    return false;
  }
  entries.insert(entries.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return true;
}

}  // namespace report
