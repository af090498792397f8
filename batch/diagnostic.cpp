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

Headline HeadlineOf(const Outcome& outcome) {
  Headline h{outcome.path.empty() ? "." : outcome.path, InfoOf(outcome.verdict).level,
             InfoOf(outcome.verdict).headline};  // an empty path: where the walk started
  if (outcome.verdict == Verdict::kParseError) {
    h.location += ':' + std::to_string(outcome.error.line) + ':' + std::to_string(outcome.error.column);
    h.message = outcome.error.text;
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
  out.append(Shown(headline.message)).append("\n");
  if (detail.line <= 0) return out;

  // "    3 | " before the excerpt, "      | " before the caret.
  std::string number = std::to_string(detail.line);
  if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
  const std::size_t margin = number.size() + 3;
  const std::size_t usable = Usable(style.columns);
  if (usable <= margin) return out;

  const ShowRule rule{true, true, style.encode == nullptr};
  std::vector<Glyph> glyphs;
  const std::string shown = ShownText(detail.excerpt, rule, &glyphs);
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
