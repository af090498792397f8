#include "batch/printable.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "wide_table.h"

namespace batch {

namespace {

// Whether `c` lies in one of `ranges` ({first, last}, in order, apart).
template <std::size_t N>
bool InRanges(const char32_t (&ranges)[N][2], char32_t c) {
  // The range after the last one that starts at or before `c`.
  const auto* const after = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                             [](char32_t value, const auto& range) { return value < range[0]; });
  return after != std::begin(ranges) && c <= after[-1][1];
}

// The characters never shown as they are: C0 and C1 controls and DEL (a
// line end, a terminal's escape sequences), the bidi controls (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which reorder what
// follows on the line, and the line and paragraph separators, which some
// programs take as line ends.
bool IsEscaped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}


}  // namespace

std::size_t ColumnsOf(char32_t c) {
  if (InRanges(kWideRanges, c)) return 2;
  if (InRanges(kZeroWidthRanges, c)) return 0;
  return 1;
}

std::string ShownText(std::string_view text, const ShowRule& rule, std::vector<Glyph>* glyphs) {
  std::string out;
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t before = out.size();
    std::size_t length = 1;
    std::size_t columns = 1;
    if (byte == '\t' && rule.tabs) {
      columns = kTabStop - column % kTabStop;
      out.append(columns, ' ');
    } else {
      char32_t c = byte;
      bool wellFormed = true;
      if (rule.utf8 && byte >= 0x80) {
        const auto* const at = reinterpret_cast<const unsigned char*>(text.data()) + i;
        const platform::Utf8Char decoded = platform::DecodeUtf8Char(at, at + (text.size() - i));
        wellFormed = decoded.wellFormed;  // an ill-formed sequence is shown a byte at a time
        if (wellFormed) {
          c = decoded.value;
          length = decoded.length;
        }
      }
      char escape[16];
      if (!wellFormed) {
        std::snprintf(escape, sizeof escape, "<%02X>", static_cast<unsigned>(byte));
        out += escape;
      } else if (IsEscaped(c) && (rule.utf8 || c < 0x80)) {  // a code page's bytes 0x80 to 0x9F are its own
        std::snprintf(escape, sizeof escape, "<U+%04X>", static_cast<unsigned>(c));
        out += escape;
      } else {
        out.append(text, i, length);
        if (rule.widths && c >= 0x80) columns = ColumnsOf(c);
      }
      if (out.size() - before != length) columns = out.size() - before;  // an escape: a column a byte
    }
    i += length;
    column += columns;
    if (glyphs) glyphs->push_back({out.size(), i, columns});
  }
  return out;
}

std::string Shown(std::string_view utf8) { return ShownText(utf8, ShowRule{true, false, false}, nullptr); }

std::string ShownName(std::string_view name) { return ShownText(name, kNameRule, nullptr); }

void WriteShownLine(std::FILE* out, const char* prefix, std::string_view name) {
  const std::string shown = ShownName(name);
  std::fputs(prefix, out);
  std::fwrite(shown.data(), 1, shown.size(), out);
  std::fputc('\n', out);
}

}  // namespace batch
