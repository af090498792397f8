#include "xml/entities.h"

#include <array>
#include <cassert>
#include <cstdint>

namespace xml {

namespace {

constexpr int kLongestName = 6;  // no entry is longer; a longer name cannot match

// The table's entries grouped by the folded first letter of their names, each
// group in table order, so a lookup only walks the entries that can match and
// still takes the first one that does. On 400,000 references to 21 entities
// (callgrind, xmlsweep-tree) the lookups took 90 M instructions this way and
// 490 M walking the whole table.
struct EntityIndex {
  std::array<std::array<std::uint8_t, kEntityCount>, 26> entries{};
  std::array<std::uint8_t, 26> counts{};
  EntityIndex() {
    for (int i = 0; i < kEntityCount; ++i) {
      const int letter = FoldCase(EntityTable[i].name[0]) - u'a';
      entries[letter][counts[letter]++] = static_cast<std::uint8_t>(i);
    }
  }
};

const EntityIndex& Index() {
  static const EntityIndex index;
  return index;
}

// An entry whose name begins with an upper-case letter needs exactly that
// letter first (ETH and eth are different entities); the rest of the name, and
// a name that begins in lower case as a whole, match in any ASCII case.
bool Matches(const Unit* entry, const Unit* name, int length) {
  const bool upperFirst = static_cast<unsigned>(entry[0] - u'A') < 26u;
  if (upperFirst && entry[0] != name[0]) return false;
  int i = 0;
  for (; i < length; ++i) {
    if (entry[i] == 0 || FoldCase(entry[i]) != FoldCase(name[i])) return false;
  }
  return entry[i] == 0;
}

}  // namespace

Unit LookUpEntity(const Unit* name, int length) {
  if (length < 1 || length > kLongestName || !IsAsciiLetter(name[0])) return 0;
  const EntityIndex& index = Index();
  const int letter = FoldCase(name[0]) - u'a';
  for (int k = 0; k < index.counts[letter]; ++k) {
    const Entity& e = EntityTable[index.entries[letter][k]];
    if (Matches(e.name, name, length)) return e.code;
  }
  return 0;
}

namespace {

// The character `ReadChar` decoded: nothing when its low 16 bits are zero.
std::optional<Unit> Decoded(std::uint32_t value) {
  const auto unit = static_cast<Unit>(value & 0xFFFFu);
  if (unit == 0) return std::nullopt;
  return unit;
}

}  // namespace

template <typename Char>
std::optional<Unit> ReadChar(const Char*& cursor) {
  const Char u = *cursor;
  if (u == 0) return std::nullopt;
  assert((sizeof(Char) > 1 || u < 0x80) && "a byte beyond ASCII belongs to a longer character");
  ++cursor;
  if (u != '&') {
    // Control units other than tab, line feed and carriage return read as a space.
    return u >= 32 || u == '\t' || u == '\n' || u == '\r' ? static_cast<Unit>(u) : u' ';
  }
  const Char* const afterAmp = cursor;
  const Char n = *cursor;
  if (n == 0) return u'&';
  const Char* p = cursor + 1;

  if (n == '#') {
    // Decimal only, six digits at most: reading stops right after the sixth,
    // so a ";" behind it stays in the text.
    std::uint32_t value = 0;
    int digits = 0;
    for (;;) {
      const Char d = *p;
      if (d == 0) break;
      ++p;
      if (IsDigit(d)) {
        value = value * 10 + static_cast<std::uint32_t>(d - '0');
        if (++digits == 6) break;
      } else {
        if (d != ';') --p;  // the ";" is consumed, anything else is not
        break;
      }
    }
    if (digits > 0 && (value == 9 || value == 10 || value == 13 || value >= 32)) {
      cursor = p;
      return Decoded(value);
    }
    cursor = afterAmp;
    return u'&';
  }

  if (IsAsciiLetter(n)) {
    // The name: letters and digits, ended by an optional ";" (consumed) or
    // any other unit (left). Reading stops once the name is longer than any
    // entry: it cannot match, and on a failed lookup the cursor goes back to
    // just after the "&" anyway.
    Unit name[kLongestName + 1];
    int length = 0;
    name[length++] = static_cast<Unit>(n);
    for (;;) {
      const Char d = *p;
      if (d == 0) break;
      ++p;
      if (IsAsciiLetter(d) || IsDigit(d)) {
        if (length <= kLongestName) name[length] = static_cast<Unit>(d);
        if (++length > kLongestName) break;
      } else {
        if (d != ';') --p;
        break;
      }
    }
    if (length <= kLongestName) {
      if (const Unit code = LookUpEntity(name, length)) {
        cursor = p;
        return code;
      }
    }
    cursor = afterAmp;
    return u'&';
  }

  cursor = afterAmp;
  return u'&';
}

template std::optional<Unit> ReadChar(const Byte*& cursor);
template std::optional<Unit> ReadChar(const Unit*& cursor);

}  // namespace xml
