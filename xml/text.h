// The units the grammar reads, and the character classes and ASCII case
// folding that every part of the reader shares.
//
// The grammar runs on 8-bit text (the file's own bytes, UTF-8 on POSIX
// systems) or on 16-bit text (UTF-16 files, and the 8-bit path of systems
// whose code page needs converting). Every unit the grammar looks for is
// ASCII, and in UTF-8 no ASCII byte is ever part of a longer sequence, so
// both read the same document alike: a unit of 128 and up, or a byte that
// belongs to a character beyond ASCII, is just "other".
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "xml/node.h"

namespace xml {

using Byte = unsigned char;

// The classes of the ASCII units, one table for every test that the grammar
// makes per unit: pugixml's way. Units of 128 and up are in no class.
enum : unsigned char {
  kNameChar = 1,     // may go on a name: letters, digits, "_", "-", ":", "."
  kNameStart = 2,    // may start a name: letters and "_"
  kBlank = 4,        // whitespace: tab, line feed, carriage return, space; nothing else
  kXmlNameStart = 8, // may start a name under XML 1.0's rules: letters, "_" and ":"
};
inline constexpr unsigned char kClass[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 0, 0, 4, 0, 0,  // 0x00: tab, line feed, carriage return
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0,  // 0x20: space "-" "."
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 0, 0, 0, 0, 0,  // 0x30: digits ":"
    0, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 0x40: "A" to "O"
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 0, 0, 0, 0, 11,     // 0x50: "P" to "Z" "_"
    0, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 0x60: "a" to "o"
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 0, 0, 0, 0, 0,      // 0x70: "p" to "z"
};
inline unsigned ClassOf(Byte c) { return kClass[c]; }
inline unsigned ClassOf(Unit c) { return c < 128 ? kClass[c] : 0; }

template <typename Char>
inline bool IsWhitespace(Char c) {
  return ClassOf(c) & kBlank;
}
template <typename Char>
inline bool IsNameStart(Char c) {
  return ClassOf(c) & kNameStart;
}
template <typename Char>
inline bool IsNameChar(Char c) {
  return ClassOf(c) & kNameChar;
}

inline bool IsAsciiLetter(std::uint32_t c) { return static_cast<std::uint32_t>((c | 0x20) - 'a') < 26u; }
inline bool IsDigit(std::uint32_t c) { return static_cast<std::uint32_t>(c - '0') < 10u; }

// Folds "A" to "Z" onto "a" to "z"; every other unit is left as it is.
inline Unit FoldCase(Unit c) { return static_cast<unsigned>(c - u'A') < 26u ? static_cast<Unit>(c + 32) : c; }

// Compares two names ASCII-case-insensitively: "A" to "Z" fold onto "a" to
// "z", then units compare as unsigned values, and a prefix orders first.
// Negative, zero or positive as a is less than, equal to or greater than b.
template <typename A, typename B>
inline int CompareIgnoringCase(const A* a, std::size_t aLength, const B* b, std::size_t bLength) {
  const std::size_t n = std::min(aLength, bLength);
  for (std::size_t i = 0; i < n; ++i) {
    const Unit x = FoldCase(static_cast<Unit>(a[i]));
    const Unit y = FoldCase(static_cast<Unit>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

}  // namespace xml
