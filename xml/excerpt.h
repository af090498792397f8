// The excerpt of an error: the line of the text that holds its position,
// bounded on both sides, as UTF-8, for showing the error beside its source.
#pragma once

#include <cstddef>
#include <string>

#include "platform/utf8.h"
#include "xml/document.h"
#include "xml/text.h"

namespace xml {

// One character of the text: how many units it takes and how many bytes
// its UTF-8 takes.
struct CharSize {
  std::size_t units;
  std::size_t bytes;
};

// 8-bit text is UTF-8 and goes out as its own bytes: a well-formed
// character whole, anything else a byte at a time.
inline CharSize CharAt(const Byte* p) {
  // The zero that ends the text ends any sequence before the bound.
  const platform::Utf8Char c = platform::DecodeUtf8Char(p, p + 4);
  return c.wellFormed ? CharSize{c.length, c.length} : CharSize{1, 1};
}
// The character that ends just before `p`, not before `begin`.
inline CharSize CharBefore(const Byte* begin, const Byte* p) {
  for (std::size_t n = 1; n <= 4 && p - n >= begin; ++n) {
    const Byte b = p[-static_cast<std::ptrdiff_t>(n)];
    if (b < 0x80) break;
    if (b >= 0xC0) {  // a lead byte: the character, if it ends at `p`
      const platform::Utf8Char c = platform::DecodeUtf8Char(p - n, p);
      if (c.wellFormed && c.length == n) return {n, n};
      break;
    }
  }
  return {1, 1};
}
inline void AppendUtf8(std::string& out, const Byte* begin, const Byte* end) {
  out.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
}

inline bool IsHighSurrogate(Unit u) { return (u & 0xFC00) == 0xD800; }
inline bool IsLowSurrogate(Unit u) { return (u & 0xFC00) == 0xDC00; }
inline std::size_t Utf8Size(Unit u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : 3; }  // U+FFFD for a lone surrogate

// 16-bit text: a surrogate pair is one character of four bytes.
inline CharSize CharAt(const Unit* p) {
  if (IsHighSurrogate(p[0]) && IsLowSurrogate(p[1])) return {2, 4};
  return {1, Utf8Size(p[0])};
}
inline CharSize CharBefore(const Unit* begin, const Unit* p) {
  if (p - 2 >= begin && IsLowSurrogate(p[-1]) && IsHighSurrogate(p[-2])) return {2, 4};
  return {1, Utf8Size(p[-1])};
}
inline void AppendUtf8(std::string& out, const Unit* begin, const Unit* end) {
  for (const Unit* u = begin; u < end; ++u) {
    char32_t c = *u;
    if (IsHighSurrogate(*u) && u + 1 < end && IsLowSurrogate(u[1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[1] - 0xDC00);
      ++u;
    } else if (IsHighSurrogate(*u) || IsLowSurrogate(*u)) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

// Fills the excerpt, caret and cut flags of `error` (an ErrorDetail or an
// ErrorNote) for the position `pos` in the zero-terminated `text`. `pos` is
// at a character's start (the grammar stops only at ASCII units and at the
// end). Reads at most kExcerptBytes characters on either side: bounded,
// however long the line. `crEndsLine`: a lone carriage return ends a line
// too (XML 1.0's rules).
template <typename Detail, typename Char>
void FillExcerpt(Detail& error, const Char* text, const Char* pos, bool crEndsLine = false) {
  constexpr std::size_t kLimit = ErrorDetail::kExcerptBytes;
  const Char* begin = pos;
  for (std::size_t bytes = 0; begin > text && begin[-1] != '\n' && !(crEndsLine && begin[-1] == '\r');) {
    const CharSize c = CharBefore(text, begin);
    if (bytes + c.bytes > kLimit) {
      error.cutBefore = true;
      break;
    }
    bytes += c.bytes;
    begin -= c.units;
  }
  const Char* end = pos;
  for (std::size_t bytes = 0; *end != 0 && *end != '\n' && !(crEndsLine && *end == '\r' && end[1] != '\n');) {
    const CharSize c = CharAt(end);
    if (bytes + c.bytes > kLimit) {
      // A carriage return that does not fit is no loss when a line feed
      // follows: it is left out all the same.
      error.cutAfter = !(end[0] == '\r' && end[1] == '\n');
      break;
    }
    bytes += c.bytes;
    end += c.units;
  }
  if (*end == '\n' && end > begin && end[-1] == '\r') --end;  // CR LF: the CR belongs to the line end
  error.excerpt.clear();
  AppendUtf8(error.excerpt, begin, pos < end ? pos : end);
  error.caret = error.excerpt.size();
  if (pos < end) AppendUtf8(error.excerpt, pos, end);
}

}  // namespace xml
