#include "report_formats.h"

#include <cstddef>
#include <cstdio>
#include <iterator>

#include "json.h"
#include "platform/utf8.h"

namespace report {

namespace {

// ---- What each kind of entry says ------------------------------------------

struct Rule {
  std::string_view id;           // stable: code scanning tracks alerts by it
  std::string_view text;         // the message, as the report gives it
  std::string_view description;  // what it means, for code scanning's rule help
  bool warning = false;          // the level: a warning, or else an error
};

// The kinds of entry without a reader message, from kCannotOpen on in the
// order of batch::Verdict: what each means, for code scanning's rule help.
// Their ids and headlines are the verdict table's; the same rule about ids
// holds as for messages.
constexpr const char* kOtherDescriptions[] = {
    "The file could not be opened: it vanished, may not be read, or is not a regular file.",
    ("The file could not be checked: it is too large for memory or, on Windows, for the system's 8-bit "
     "conversion."),
    "A directory could not be entered, so nothing below it was checked.",
};
constexpr std::size_t kFirstOther = static_cast<std::size_t>(batch::Verdict::kCannotOpen);
static_assert(std::size(kOtherDescriptions) ==
                  static_cast<std::size_t>(batch::Verdict::kDirectoryNotChecked) + 1 - kFirstOther,
              "one description per kind of entry without a message");

constexpr std::size_t kMessageCount = std::size(xml::kMessages);
constexpr std::size_t kRuleCount = kMessageCount + std::size(kOtherDescriptions);

std::size_t RuleIndex(const Entry& entry) {
  if (entry.kind == EntryKind::kParseError) return static_cast<std::size_t>(entry.message);
  return kMessageCount + static_cast<std::size_t>(entry.kind) - kFirstOther;
}

Rule RuleAt(std::size_t index) {
  if (index >= kMessageCount) {
    const batch::VerdictInfo& info = batch::kVerdicts[index - kMessageCount + kFirstOther];
    return {info.rule, info.headline, kOtherDescriptions[index - kMessageCount], info.level == std::string_view("warning")};
  }
  const xml::MessageInfo& info = xml::kMessages[index];
  return {info.rule, info.text, info.meaning};
}

std::string_view Level(const Rule& rule) { return rule.warning ? "warning" : "error"; }

// What an entry's message says: its text with the arguments filled in
// where it has them, else the rule's fixed text.
std::string_view MessageOf(const Entry& entry) {
  return entry.text.empty() ? std::string_view(RuleAt(RuleIndex(entry)).text) : std::string_view(entry.text);
}
std::string_view Level(const Entry& entry) { return Level(RuleAt(RuleIndex(entry))); }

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

// A directory not checked is known by its bare name only: no entry stands
// for it as a file to open, and its name goes into the message instead.
bool HasFile(const Entry& entry) { return entry.kind != EntryKind::kDirectoryNotChecked; }

// The message of an entry that names no file, with the name.
std::string MessageWithName(const Entry& entry) {
  return std::string(RuleAt(RuleIndex(entry)).text) + ": " + entry.path;
}

// "path:line:column: error: message", or "path: error: message" without a
// position; the path's bytes as they are, for an editor to open. A
// directory not checked is "path: warning: message" where its path is known,
// else the program's own line: "xmlsweep-report: warning: message: name".
void AppendGnuLine(std::string& out, const Entry& entry) {
  if (!HasFile(entry) && !entry.located) {
    out += "xmlsweep-report: ";
    out += Level(entry);
    out += ": ";
    out += MessageWithName(entry);
    return;
  }
  out += entry.path;
  if (entry.line != 0) out += ':' + std::to_string(entry.line) + ':' + std::to_string(entry.column);
  out += ": ";
  out += Level(entry);
  out += ": ";
  out += MessageOf(entry);
}

std::string Gnu(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& entry : entries) {
    AppendGnuLine(out, entry);
    out += '\n';
  }
  return out;
}

std::string Github(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& entry : entries) {
    out += "::";
    out += Level(entry);
    if (!HasFile(entry)) {
      out += " title=xmlsweep::";
      AppendCommandText(out, MessageWithName(entry), false);
      out += '\n';
      continue;
    }
    out += " file=";
    AppendCommandText(out, entry.path, true);
    if (entry.line != 0) out += ",line=" + std::to_string(entry.line) + ",col=" + std::to_string(entry.column);
    out += ",title=xmlsweep::";
    AppendCommandText(out, MessageOf(entry), false);
    out += '\n';
  }
  return out;
}

std::string Sarif(const std::vector<Entry>& entries, std::string_view version) {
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
  AppendJsonString(out, version);
  out += ",\n          \"rules\": [\n";
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    const Rule rule = RuleAt(i);
    out += "            {\"id\": ";
    AppendJsonString(out, rule.id);
    out += ", \"shortDescription\": {\"text\": ";
    AppendJsonString(out, rule.text);
    out += "}, \"fullDescription\": {\"text\": ";
    AppendJsonString(out, rule.description);
    out += "}, \"help\": {\"text\": ";
    AppendJsonString(out, rule.description);
    out += "}, \"defaultConfiguration\": {\"level\": \"";
    out += Level(rule);
    out += i + 1 < kRuleCount ? "\"}},\n" : "\"}}\n";
  }
  out +=
      "          ]\n"
      "        }\n"
      "      },\n"
      "      \"columnKind\": \"utf16CodeUnits\",\n"
      "      \"results\": [";
  // A result needs a location (GitHub's code scanning refuses the whole log
  // otherwise), and a directory not checked has none: it is a notification
  // of the run, under its rule.
  std::string notifications;
  bool first = true;
  for (const Entry& entry : entries) {
    const std::size_t rule = RuleIndex(entry);
    if (!HasFile(entry)) {
      notifications += notifications.empty() ? "\n" : ",\n";
      notifications += "            {\"level\": \"";
      notifications += Level(entry);
      notifications += "\", \"message\": {\"text\": ";
      AppendJsonString(notifications, MessageWithName(entry));
      notifications += "}, \"associatedRule\": {\"id\": ";
      AppendJsonString(notifications, RuleAt(rule).id);
      notifications += ", \"index\": " + std::to_string(rule) + "}}";
      continue;
    }
    out += first ? "\n" : ",\n";
    first = false;
    out += "        {\"ruleId\": ";
    AppendJsonString(out, RuleAt(rule).id);
    out += ", \"ruleIndex\": " + std::to_string(rule) + ", \"level\": \"";
    out += Level(entry);
    out += "\", \"message\": {\"text\": ";
    AppendJsonString(out, MessageOf(entry));
    out += "}, \"locations\": [{\"physicalLocation\": {\"artifactLocation\": {\"uri\": ";
    bool relative;
    AppendJsonString(out, PathUri(entry.path, relative));
    if (relative) out += ", \"uriBaseId\": \"%SRCROOT%\"";
    out += '}';
    if (entry.line != 0) {
      out += ", \"region\": {\"startLine\": " + std::to_string(entry.line) +
             ", \"startColumn\": " + std::to_string(entry.column) + '}';
    }
    out += "}}]}";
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
std::string Junit(const std::vector<Entry>& entries) {
  const std::size_t failures = CountFailingFiles(entries);
  const std::string counts = "tests=\"" + std::to_string(entries.size()) + "\" failures=\"" +
                             std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
                             std::to_string(entries.size() - failures) + "\"";
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"xmlsweep\" " + counts +
                    ">\n  <testsuite name=\"xmlsweep\" " + counts + ">\n";
  for (const Entry& entry : entries) {
    const Rule rule = RuleAt(RuleIndex(entry));
    out += "    <testcase classname=\"xmlsweep\" name=\"";
    AppendXmlText(out, entry.path);
    out += "\">\n";
    if (IsFailingFile(entry)) {
      out += "      <failure message=\"";
      AppendXmlText(out, MessageOf(entry));
      out += "\" type=\"";
      out += rule.id;
      out += "\">";
      std::string line;
      AppendGnuLine(line, entry);
      AppendXmlText(out, line);
      out += "</failure>\n";
    } else {
      out += "      <skipped message=\"";
      AppendXmlText(out, rule.text);
      out += "\"/>\n";
    }
    out += "    </testcase>\n";
  }
  out += "  </testsuite>\n</testsuites>\n";
  return out;
}

std::string Json(const std::vector<Entry>& entries) {
  if (entries.empty()) return "[]\n";
  std::string out = "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    const auto position = [&entry](std::int64_t n) { return entry.line != 0 ? std::to_string(n) : "null"; };
    out += "  {\"path\": ";
    if (HasFile(entry)) {
      AppendJsonString(out, entry.path);
    } else {
      out += "null, \"name\": ";
      AppendJsonString(out, entry.path);
    }
    out += ", \"line\": " + position(entry.line) + ", \"column\": " + position(entry.column) + ", \"message\": ";
    AppendJsonString(out, MessageOf(entry));
    out += ", \"level\": \"";
    out += Level(entry);
    out += i + 1 < entries.size() ? "\"},\n" : "\"}\n";
  }
  out += "]\n";
  return out;
}

}  // namespace

bool FormatByName(std::string_view name, Format& format) {
  constexpr struct {
    std::string_view name;
    Format format;
  } kNames[] = {{"gnu", Format::kGnu},
                {"github", Format::kGithub},
                {"sarif", Format::kSarif},
                {"junit", Format::kJunit},
                {"json", Format::kJson}};
  for (const auto& [n, f] : kNames) {
    if (n == name) {
      format = f;
      return true;
    }
  }
  return false;
}

std::string FormatEntries(Format format, const std::vector<Entry>& entries, std::string_view version) {
  switch (format) {
    case Format::kGnu: return Gnu(entries);
    case Format::kGithub: return Github(entries);
    case Format::kSarif: return Sarif(entries, version);
    case Format::kJunit: return Junit(entries);
    case Format::kJson: return Json(entries);
  }
  return {};
}

}  // namespace report
