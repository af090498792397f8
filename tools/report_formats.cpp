#include "report_formats.h"

#include <cstddef>
#include <cstdio>
#include <iterator>

#include "json.h"
#include "batch/diagnostic.h"
#include "batch/printable.h"
#include "platform/utf8.h"

namespace report {

namespace {

using batch::Outcome;

std::string_view Level(const Outcome& entry) { return batch::InfoOf(entry.verdict).level; }
batch::Rule RuleOf(const Outcome& entry) { return batch::RuleAt(entry.RuleIndex()); }

// The message with its arguments: the reader's, or the kind of entry's.
std::string MessageOf(const Outcome& entry) {
  return entry.verdict == batch::Verdict::kParseError ? entry.error.text : std::string(RuleOf(entry).headline);
}

// The message of an entry that names no file, with the directory's path or
// name: where a format has no place for it otherwise.
std::string MessageWithName(const Outcome& entry) {
  return MessageOf(entry) + ": " + (entry.path.empty() ? "." : entry.path);
}

// The rules a file was read by where its message tells (a parse error's
// message belongs to one rule set), for JSON; null where nothing does.
std::string RulesOf(const Outcome& entry) {
  if (entry.verdict != batch::Verdict::kParseError) return "null";
  return std::string("\"") + xml::RulesName(xml::InfoOf(entry.error.message).rules) + "\"";
}

// ---- Text ------------------------------------------------------------------

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Calls `f` with each code point of `bytes` read as UTF-8. Names need not be
// UTF-8 (a Windows report holds the ANSI code page): each ill-formed sequence
// is one U+FFFD, so what is written is valid UTF-8 always.
template <typename F>
void ForEachCodePoint(std::string_view bytes, F f) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    const platform::Utf8Char c = platform::DecodeUtf8Char(p, end);
    f(c.value);  // U+FFFD for an ill-formed sequence
    p += c.length;
  }
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  ForEachCodePoint(bytes, [&out](char32_t c) {
    if (!tools::AppendJsonEscape(out, c, false)) AppendUtf8(out, c);
  });
  out += '"';
}

// Character data or an attribute value. XML 1.0 allows no C0 control but tab,
// LF and CR, nor U+FFFE and U+FFFF, not even as references: they become
// U+FFFD. Tab, LF and CR are references, which attribute values keep.
void AppendXmlText(std::string& out, std::string_view bytes) {
  ForEachCodePoint(bytes, [&out](char32_t c) {
    switch (c) {
      case U'&': out += "&amp;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      case U'"': out += "&quot;"; break;
      case U'\t': out += "&#9;"; break;
      case U'\n': out += "&#10;"; break;
      case U'\r': out += "&#13;"; break;
      default: AppendUtf8(out, c < 0x20 || c == 0xFFFE || c == 0xFFFF ? char32_t{0xFFFD} : c);
    }
  });
}

// Text of a GitHub workflow command: "%", CR and LF escaped, and in a
// property's value (file=...) ":" and "," too, which end the value.
void AppendCommandText(std::string& out, std::string_view bytes, bool property) {
  ForEachCodePoint(bytes, [&out, property](char32_t c) {
    if (c == U'%') {
      out += "%25";
    } else if (c == U'\r') {
      out += "%0D";
    } else if (c == U'\n') {
      out += "%0A";
    } else if (property && c == U':') {
      out += "%3A";
    } else if (property && c == U',') {
      out += "%2C";
    } else {
      AppendUtf8(out, c);
    }
  });
}

bool IsAsciiLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// An entry's path as a URI reference. Every byte but the unreserved ones and
// "/" is percent-encoded as it is, so that a name in any encoding survives
// (and ":" cannot pass for a scheme). An absolute path becomes a file: URI;
// a relative one is relative to the base %SRCROOT%.
std::string PathUri(std::string_view path, bool& relative) {
  std::string out;
  relative = false;
  if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == ':' && path[2] == '/') {  // C:/docs
    out = "file:///";
    out += path.substr(0, 2);
    path.remove_prefix(2);
  } else if (path.starts_with("//")) {  // a UNC path, //server/share/...
    out = "file:";
  } else if (path.starts_with('/')) {
    out = "file://";
  } else {
    relative = true;
  }
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAsciiLetter(ch) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out;
}

// ---- The formats -----------------------------------------------------------

// A directory not checked has no file: no entry stands for it as a file to
// open, and its path goes into the message where it is known only by its
// bare name.
bool HasFile(const Outcome& entry) { return entry.verdict != batch::Verdict::kDirectoryNotChecked; }

// An entry's headline, then its notes, as "path:line:column: LEVEL: message
// [rule]" lines (each note "path:line:column: note: message"), or without
// ":line:column" where there is no position; the path and message shown as
// for a terminal, so that nothing in them can end the line.
std::string Gnu(const Outcome& entry, batch::ColumnUnit unit = batch::ColumnUnit::kUtf16) {
  return batch::GnuLines(entry, unit);
}

// A workflow command: the message and rule, then the notes as gnu lines, on
// lines of their own within the command's message.
std::string Github(const Outcome& entry) {
  batch::Headline h = batch::HeadlineOf(entry);
  if (!HasFile(entry)) h.message = MessageWithName(entry);
  std::string message = batch::ShownMessage(h);
  for (const xml::ErrorNote& note : entry.error.notes) {
    message += '\n' + batch::GnuLine(batch::NoteHeadline(entry, note));
  }
  std::string out = "::";
  out += h.level;
  if (HasFile(entry)) {
    out += " file=";
    AppendCommandText(out, batch::Shown(entry.path), true);
    if (entry.error.line != 0) {
      out += ",line=" + std::to_string(entry.error.line) + ",col=" + std::to_string(entry.error.column);
    }
    out += ',';
  } else {
    out += ' ';
  }
  out += "title=xmlsweep::";
  AppendCommandText(out, message, false);
  out += '\n';
  return out;
}

// A location's "physicalLocation" member: the file and, where known, the
// line and column.
void AppendPhysicalLocation(std::string& out, std::string_view path, std::int64_t line, std::int64_t column) {
  out += "\"physicalLocation\": {\"artifactLocation\": {\"uri\": ";
  bool relative;
  AppendJsonString(out, PathUri(path, relative));
  if (relative) out += ", \"uriBaseId\": \"%SRCROOT%\"";
  out += '}';
  if (line != 0) {
    out += ", \"region\": {\"startLine\": " + std::to_string(line) + ", \"startColumn\": " + std::to_string(column) +
           '}';
  }
  out += '}';
}

std::string Sarif(const std::vector<Outcome>& entries, const Run& run) {
  std::string out =
      "{\n"
      "  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
      "  \"version\": \"2.1.0\",\n"
      "  \"runs\": [\n"
      "    {\n"
      "      \"tool\": {\n"
      "        \"driver\": {\n"
      "          \"name\": \"xmlsweep\",\n"
      "          \"version\": ";
  AppendJsonString(out, run.version);
  out += ",\n          \"rules\": [\n";
  for (std::size_t i = 0; i < batch::kRuleCount; ++i) {
    const batch::Rule rule = batch::RuleAt(i);
    out += "            {\"id\": ";
    AppendJsonString(out, rule.id);
    out += ", \"shortDescription\": {\"text\": ";
    AppendJsonString(out, rule.headline);
    out += "}, \"fullDescription\": {\"text\": ";
    AppendJsonString(out, rule.meaning);
    out += "}, \"help\": {\"text\": ";
    AppendJsonString(out, batch::RuleHelp(rule));
    out += "}, \"defaultConfiguration\": {\"level\": \"";
    out += rule.level;
    out += i + 1 < batch::kRuleCount ? "\"}},\n" : "\"}}\n";
  }
  out +=
      "          ]\n"
      "        }\n"
      "      },\n"
      "      \"columnKind\": \"utf16CodeUnits\",\n";
  if (run.rules) {
    out += "      \"properties\": {\"rules\": \"";
    out += xml::RulesName(*run.rules);
    out += "\"},\n";
  }
  out += "      \"results\": [";
  // A result needs a location (GitHub's code scanning refuses the whole log
  // otherwise), and a directory not checked has none: it is a notification
  // of the run, under its rule.
  std::string notifications;
  bool first = true;
  for (const Outcome& entry : entries) {
    if (!batch::IsListed(entry.verdict)) continue;
    const std::size_t rule = entry.RuleIndex();
    if (!HasFile(entry)) {
      notifications += notifications.empty() ? "\n" : ",\n";
      notifications += "            {\"level\": \"";
      notifications += Level(entry);
      notifications += "\", \"message\": {\"text\": ";
      AppendJsonString(notifications, MessageWithName(entry));
      notifications += "}, \"associatedRule\": {\"id\": ";
      AppendJsonString(notifications, RuleOf(entry).id);
      notifications += ", \"index\": " + std::to_string(rule) + "}}";
      continue;
    }
    out += first ? "\n" : ",\n";
    first = false;
    out += "        {\"ruleId\": ";
    AppendJsonString(out, RuleOf(entry).id);
    out += ", \"ruleIndex\": " + std::to_string(rule) + ", \"level\": \"";
    out += Level(entry);
    out += "\", \"message\": {\"text\": ";
    AppendJsonString(out, MessageOf(entry));
    out += "}, \"locations\": [{";
    AppendPhysicalLocation(out, entry.path, entry.error.line, entry.error.column);
    out += "}]";
    // The notes, each where it points, with its text.
    if (!entry.error.notes.empty()) {
      out += ", \"relatedLocations\": [";
      for (std::size_t i = 0; i < entry.error.notes.size(); ++i) {
        const xml::ErrorNote& note = entry.error.notes[i];
        out += i == 0 ? "{\"id\": " : ", {\"id\": ";
        out += std::to_string(i + 1) + ", ";
        AppendPhysicalLocation(out, entry.path, note.line, note.column);
        out += ", \"message\": {\"text\": ";
        AppendJsonString(out, note.text);
        out += "}}";
      }
      out += ']';
    }
    out += '}';
  }
  out += first ? "]" : "\n      ]";
  if (!notifications.empty()) {
    out += ",\n      \"invocations\": [\n        {\"executionSuccessful\": true, \"toolExecutionNotifications\": [";
    out += notifications;
    out += "\n        ]}\n      ]";
  }
  out +=
      "\n"
      "    }\n"
      "  ]\n"
      "}\n";
  return out;
}

// One testsuite in the testsuites root that GitLab and Jenkins expect; the
// root repeats the suite's counts.
std::string Junit(const std::vector<Outcome>& entries, const Run& run) {
  std::size_t tests = 0;
  std::size_t failures = 0;
  for (const Outcome& entry : entries) {
    tests += batch::IsListed(entry.verdict) ? 1 : 0;
    failures += entry.FileFailed() ? 1 : 0;
  }
  const std::string counts = "tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
                             "\" errors=\"0\" skipped=\"" + std::to_string(tests - failures) + "\"";
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"xmlsweep\" " + counts +
                    ">\n  <testsuite name=\"xmlsweep\" " + counts + ">\n";
  if (run.rules) {
    out += "    <properties>\n      <property name=\"rules\" value=\"";
    out += xml::RulesName(*run.rules);
    out += "\"/>\n    </properties>\n";
  }
  for (const Outcome& entry : entries) {
    if (!batch::IsListed(entry.verdict)) continue;
    out += "    <testcase classname=\"xmlsweep\" name=\"";
    AppendXmlText(out, entry.path);
    out += "\">\n";
    if (entry.FileFailed()) {
      out += "      <failure message=\"";
      AppendXmlText(out, MessageOf(entry));
      out += "\" type=\"";
      out += RuleOf(entry).id;
      out += "\">";
      std::string lines = Gnu(entry);
      lines.pop_back();  // the last line end
      AppendXmlText(out, lines);
      out += "</failure>\n";
    } else {
      out += "      <skipped message=\"";
      AppendXmlText(out, MessageOf(entry));
      out += "\"/>\n";
    }
    out += "    </testcase>\n";
  }
  out += "  </testsuite>\n</testsuites>\n";
  return out;
}

std::string Json(const std::vector<Outcome>& entries) {
  std::string out;
  for (const Outcome& entry : entries) {
    if (!batch::IsListed(entry.verdict)) continue;
    const auto position = [](std::int64_t line, std::int64_t n) { return line != 0 ? std::to_string(n) : "null"; };
    out += out.empty() ? "[\n" : ",\n";
    out += "  {\"path\": ";
    if (entry.located) {
      AppendJsonString(out, entry.path);
    } else {
      out += "null, \"name\": ";
      AppendJsonString(out, entry.path);
    }
    const xml::ErrorDetail& e = entry.error;
    out += ", \"line\": " + position(e.line, e.line) + ", \"column\": " + position(e.line, e.column) +
           ", \"message\": ";
    AppendJsonString(out, MessageOf(entry));
    out += ", \"level\": \"";
    out += Level(entry);
    out += "\", \"rule\": ";
    AppendJsonString(out, RuleOf(entry).id);
    out += ", \"rules\": " + RulesOf(entry) + ", \"notes\": [";
    for (std::size_t i = 0; i < e.notes.size(); ++i) {
      out += i == 0 ? "{\"line\": " : ", {\"line\": ";
      out += position(e.notes[i].line, e.notes[i].line) + ", \"column\": " +
             position(e.notes[i].line, e.notes[i].column) + ", \"message\": ";
      AppendJsonString(out, e.notes[i].text);
      out += '}';
    }
    out += "]}";
  }
  return out.empty() ? "[]\n" : out + "\n]\n";
}

constexpr struct {
  std::string_view name;
  Format format;
} kFormats[] = {{"gnu", Format::kGnu},
                {"github", Format::kGithub},
                {"sarif", Format::kSarif},
                {"junit", Format::kJunit},
                {"json", Format::kJson}};

}  // namespace

bool FormatByName(std::string_view name, Format& format) {
  for (const auto& [n, f] : kFormats) {
    if (n == name) {
      format = f;
      return true;
    }
  }
  return false;
}

std::string FormatNames() {
  std::string names;
  for (const auto& f : kFormats) {
    if (!names.empty()) names += '|';
    names += f.name;
  }
  return names;
}

bool IsLineFormat(Format format) { return format == Format::kGnu || format == Format::kGithub; }

std::string FormatEntry(Format format, const Outcome& entry, batch::ColumnUnit unit) {
  if (!batch::IsListed(entry.verdict)) return {};
  return format == Format::kGithub ? Github(entry) : Gnu(entry, unit);
}

std::string FormatEntries(Format format, const std::vector<Outcome>& entries, const Run& run) {
  switch (format) {
    case Format::kSarif: return Sarif(entries, run);
    case Format::kJunit: return Junit(entries, run);
    case Format::kJson: return Json(entries);
    case Format::kGnu:
    case Format::kGithub: break;
  }
  std::string out;
  for (const Outcome& entry : entries) out += FormatEntry(format, entry);
  return out;
}

}  // namespace report
