#include "batch/diagnostic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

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
constexpr std::string_view kPlain = "\x1b[m\x1b[K";

// "... Line:L, Col:C MESSAGE" at the end of `text`: the position and the
// message. False when `text` does not end so.
bool PositionInText(std::string_view text, xml::ErrorDetail& detail) {
  std::size_t best = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(xml::Message::kCount); ++i) {
    const std::string_view message = xml::kMessageTexts[i];
    if (text.ends_with(message) && message.size() > best) {  // the longest: one message begins another
      best = message.size();
      detail.message = static_cast<xml::Message>(i);
    }
  }
  if (best == 0) return false;
  std::string_view rest = text.substr(0, text.size() - best);
  const std::size_t at = rest.rfind(" Line:");
  if (at == std::string_view::npos || !rest.ends_with(' ')) return false;
  rest = rest.substr(at + 6, rest.size() - at - 7);  // "L, Col:C"
  const std::size_t comma = rest.find(", Col:");
  if (comma == std::string_view::npos) return false;
  const auto number = [](std::string_view digits, std::int64_t& n) {
    if (digits.empty() || digits.size() > 18) return false;
    n = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    return n > 0;
  };
  return number(rest.substr(0, comma), detail.line) && number(rest.substr(comma + 6), detail.column);
}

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

}  // namespace

xml::ErrorDetail DetailOf(const Outcome& outcome) {
  if (outcome.error.line != 0) return outcome.error;
  xml::ErrorDetail detail;
  if (!PositionInText(outcome.errorText, detail)) return xml::ErrorDetail();
  return detail;
}

Headline HeadlineOf(const Outcome& outcome) {
  Headline h{outcome.path.empty() ? "." : outcome.path, "error", ""};  // empty: where the walk started
  if (outcome.kind == Outcome::Kind::kDirectoryNotChecked) {
    h.level = "warning";
    h.message = "directory not checked";
    return h;
  }
  const xml::ErrorDetail detail = DetailOf(outcome);
  if (detail.line != 0) {
    h.location += ':' + std::to_string(detail.line) + ':' + std::to_string(detail.column);
    h.message = xml::MessageText(detail.message);
  } else if (outcome.errorText.empty()) {
    h.message = "file could not be checked (empty error text)";
  } else {
    h.message = "can not open file";
  }
  return h;
}

std::string Diagnostic(const Headline& headline, const xml::ErrorDetail& detail, const DiagnosticStyle& style) {
  const std::string location = ShownName(headline.location);
  std::string out;
  if (style.colour) {
    out.append(kBold).append(location).append(":").append(kPlain).append(" ");
    out.append(headline.level == "error" ? kRed : kMagenta).append(headline.level).append(": ").append(kPlain);
  } else {
    out.append(location).append(": ").append(headline.level).append(": ");
  }
  out.append(headline.message).append("\n");
  if (detail.line <= 0) return out;

  // "    3 | " before the excerpt, "      | " before the caret.
  std::string number = std::to_string(detail.line);
  if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
  const std::size_t margin = number.size() + 3;
  const std::size_t usable = Usable(style.columns);
  if (usable <= margin) return out;

  const ShowRule rule{true, true, style.encode == nullptr};
  std::vector<Glyph> glyphs;
  const std::string shown = ShownText(detail.excerpt, rule, glyphs);
  std::size_t caret = 0;  // the first glyph at or after the caret's byte
  while (caret < glyphs.size() && glyphs[caret].sourceEnd <= detail.caret) ++caret;
  Window w;
  if (!FitAround(glyphs, caret, detail.cutBefore, detail.cutAfter, usable - margin, w)) return out;

  const auto begin = [&glyphs](std::size_t i) { return i == 0 ? std::size_t{0} : glyphs[i - 1].end; };
  std::string text = shown.substr(begin(w.from), begin(w.to) - begin(w.from));
  if (style.encode) text = style.encode(text);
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
