#include "batch/diagnostic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batch/printable.h"
#include "batch/terminal.h"
#include "platform/platform.h"
#include "xml/messages.h"

namespace batch {

namespace {

// The escape sequences compilers colour their diagnostics with.
constexpr std::string_view kBold = "\x1b[01m\x1b[K";
constexpr std::string_view kRed = "\x1b[01;31m\x1b[K";
constexpr std::string_view kMagenta = "\x1b[01;35m\x1b[K";
constexpr std::string_view kGreen = "\x1b[01;32m\x1b[K";
constexpr std::string_view kCyan = "\x1b[01;36m\x1b[K";
constexpr std::string_view kPlain = "\x1b[m\x1b[K";

std::size_t Columns(const std::vector<Glyph>& glyphs, std::size_t from, std::size_t to) {
  std::size_t sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += glyphs[i].columns;
  return sum;
}

// The part of the excerpt that is shown, glyphs [from, to), and whether
// "..." stands before and after it.
struct Window {
  std::size_t from = 0;
  std::size_t to = 0;
  bool dotsBefore = false;
  bool dotsAfter = false;
};

// The widest window around glyph `caret` (glyphs.size(): the column after
// the last) that fits `room` columns with its "..." marks, about half of it
// before the caret. False when not even the caret's glyph fits.
bool FitAround(const std::vector<Glyph>& glyphs, std::size_t caret, bool cutBefore, bool cutAfter,
               std::size_t room, Window& w) {
  const std::size_t n = glyphs.size();
  const std::size_t atEnd = caret == n ? 1 : 0;  // the caret's own column past the text
  const auto width = [&](std::size_t from, std::size_t to) {
    return Columns(glyphs, from, to) + atEnd + (from > 0 || cutBefore ? 3 : 0) + (to < n || cutAfter ? 3 : 0);
  };
  std::size_t from = caret;
  std::size_t to = std::min(caret + 1, n);
  if (width(from, to) > room) return false;
  while (from > 0 && Columns(glyphs, from - 1, caret) <= room / 2 && width(from - 1, to) <= room) --from;
  while (to < n && width(from, to + 1) <= room) ++to;
  while (from > 0 && width(from - 1, to) <= room) --from;
  w = {from, to, from > 0 || cutBefore, to < n || cutAfter};
  return true;
}

// `detail` (the failure's ErrorDetail or one of its ErrorNotes) as the line
// that holds its position, "    3 | " before it, and a caret under the
// position, "      | " before it; nothing where it has no position or the
// terminal no room.
template <typename Detail>
std::string Excerpt(const Detail& detail, const DiagnosticStyle& style) {
  if (detail.line <= 0) return {};
  std::string number = std::to_string(detail.line);
  if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
  const std::size_t margin = number.size() + 3;
  const std::size_t usable = Usable(style.columns);
  if (usable <= margin) return {};

  const ShowRule rule{true, true, style.encode == nullptr};
  std::vector<Glyph> glyphs;
  const std::string shown = ShownText(detail.excerpt, rule, &glyphs);
  std::size_t caret = 0;  // the first glyph at or after the caret's byte
  while (caret < glyphs.size() && glyphs[caret].sourceEnd <= detail.caret) ++caret;
  Window w;
  if (!FitAround(glyphs, caret, detail.cutBefore, detail.cutAfter, usable - margin, w)) return {};

  const auto begin = [&glyphs](std::size_t i) { return i == 0 ? std::size_t{0} : glyphs[i - 1].end; };
  std::string text = shown.substr(begin(w.from), begin(w.to) - begin(w.from));
  if (style.encode) text = style.encode(text);
  std::string out;
  out.append(number).append(" | ");
  if (w.dotsBefore) out.append("...");
  out.append(text);
  if (w.dotsAfter) out.append("...");
  out.append("\n");
  out.append(number.size(), ' ').append(" | ");
  out.append((w.dotsBefore ? 3 : 0) + Columns(glyphs, w.from, caret), ' ');
  if (style.colour) {
    out.append(kGreen).append("^").append(kPlain);
  } else {
    out.append("^");
  }
  out.append("\n");
  return out;
}

std::string_view ColourOf(std::string_view level) {
  return level == "error" ? kRed : level == "warning" ? kMagenta : kCyan;
}

// The headline as GnuLine writes it, the location in the system's 8-bit
// text as the walk gave it, and in colour where the style asks.
std::string Line(const Headline& h, const DiagnosticStyle& style) {
  const std::string_view colour = style.colour ? ColourOf(h.level) : "";
  const std::string_view bold = style.colour ? kBold : "";
  const std::string_view plain = style.colour ? kPlain : "";
  std::string out;
  out.append(bold).append(ShownName(h.location)).append(":").append(plain).append(" ");
  out.append(colour).append(h.level).append(": ").append(plain).append(Shown(h.message));
  if (!h.rule.empty()) out.append(" [").append(colour).append(h.rule).append(plain).append("]");
  return out + '\n';
}

// ":LINE:COLUMN" of the failure or a note, the column in `unit`.
template <typename Detail>
std::string Position(const Detail& detail, ColumnUnit unit) {
  const std::int64_t column = unit == ColumnUnit::kByte ? detail.byteColumn : detail.column;
  return ':' + std::to_string(detail.line) + ':' + std::to_string(column);
}

}  // namespace

Headline HeadlineOf(const Outcome& outcome, ColumnUnit unit) {
  const VerdictInfo& info = InfoOf(outcome.verdict);
  Headline h{outcome.path.empty() ? "." : outcome.path, info.level, info.headline,
             std::string(RuleAt(outcome.RuleIndex()).id)};  // an empty path: where the walk started
  if (outcome.verdict == Verdict::kParseError) {
    h.location += Position(outcome.error, unit);
    h.message = outcome.error.text;
  } else if (!outcome.located) {
    h.location = "xmlsweep-report";
    h.message += ": " + outcome.path;
  }
  return h;
}

Headline NoteHeadline(const Outcome& outcome, const xml::ErrorNote& note, ColumnUnit unit) {
  Headline h{outcome.path.empty() ? "." : outcome.path, "note", note.text, ""};
  if (note.line > 0) h.location += Position(note, unit);
  return h;
}

std::string ShownMessage(const Headline& h) {
  return h.rule.empty() ? Shown(h.message) : Shown(h.message) + " [" + h.rule + "]";
}

std::string GnuLine(const Headline& h) { return Shown(h.location) + ": " + h.level + ": " + ShownMessage(h); }

std::string GnuLines(const Outcome& outcome, ColumnUnit unit) {
  std::string out = GnuLine(HeadlineOf(outcome, unit)) + '\n';
  for (const xml::ErrorNote& note : outcome.error.notes) out += GnuLine(NoteHeadline(outcome, note, unit)) + '\n';
  return out;
}

std::string RuleHelp(const Rule& rule) {
  std::string help(rule.meaning);
  if (!rule.example.empty()) {
    help += "\n\nExample:\n    ";
    for (const char c : rule.example) {
      help += c;
      if (c == '\n') help += "    ";
    }
  }
  if (!rule.fix.empty()) help.append("\n\nFix: ").append(rule.fix);
  return help;
}

std::string Explanation(const Rule& rule) {
  std::string out(rule.id);
  out.append(": ").append(rule.headline).append("\n(");
  if (!rule.message) {
    out += "a kind of entry, under either rules";
  } else if (rule.message->rules == xml::Rules::kOwn) {
    out += "the reader's own rules: --rules own, the default";
  } else {
    out += "XML 1.0's rules: --rules xml";
  }
  return out + ")\n\n" + RuleHelp(rule) + '\n';
}

std::string Diagnostic(const Outcome& outcome, const DiagnosticStyle& style, bool excerpts) {
  std::string out = Line(HeadlineOf(outcome, style.unit), style);
  if (excerpts) out += Excerpt(outcome.error, style);
  for (const xml::ErrorNote& note : outcome.error.notes) {
    out += Line(NoteHeadline(outcome, note, style.unit), style);
    // A note on the failure's own line points into the lines above.
    if (excerpts && note.line != outcome.error.line) out += Excerpt(note, style);
  }
  return out;
}

DiagnosticStyle StyleFor(std::FILE* terminal) {
  DiagnosticStyle style;
  style.columns = platform::TerminalColumns(terminal);
  const char* const term = std::getenv("TERM");
  style.colour = std::getenv("NO_COLOR") == nullptr && !(term && std::strcmp(term, "dumb") == 0) &&
                 platform::TerminalTakesColour(terminal);
  if (!platform::kEightBitIsUtf8) style.encode = platform::ToTerminalText;
  return style;
}

}  // namespace batch
