// Building the element tree while the grammar reads: nodes, names, values
// and attributes, all made in the document's arena, with the text decoded
// into 16-bit units as it is stored.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/utf8.h"
#include "xml/arena.h"
#include "xml/scan.h"
#include "xml/text.h"

namespace xml {

// Decodes the text [begin, end) into `out` and returns the number of units
// written. 8-bit text is UTF-8; the stretches the grammar stores begin and
// end at ASCII units or at the ends of the text, so decoding them one by one
// gives the units that decoding the whole text would give. `out` has room
// for end - begin units and kDecodeSlack more, which may be written over.
inline constexpr std::size_t kDecodeSlack = 16;

inline std::size_t DecodeText(const Byte* begin, const Byte* end, Unit* out) {
#if defined(__SSE2__)
  // ASCII sixteen bytes at a time; the bytes read past `end` are the text's
  // (or its padding's) and the units written past it are slack.
  const Byte* p = begin;
  Unit* o = out;
  while (p < end) {
    unsigned high = platform::WidenSixteen(p, o);
    const auto left = static_cast<std::size_t>(end - p);
    if (left < 16) high &= (1u << left) - 1;
    if (!high) {
      const std::size_t n = left < 16 ? left : 16;
      p += n;
      o += n;
      continue;
    }
    const auto ascii = static_cast<std::size_t>(__builtin_ctz(high));
    p += ascii;
    o += ascii;
    // One character beyond ASCII, decoded as the whole text would be.
    const Byte* const lead = p;
    while (p < end && *p >= 0x80 && (p == lead || (*p & 0xC0) == 0x80)) ++p;
    o += platform::DecodeUtf8(lead, static_cast<std::size_t>(p - lead), o);
  }
  return static_cast<std::size_t>(o - out);
#else
  return static_cast<std::size_t>(platform::DecodeUtf8(begin, static_cast<std::size_t>(end - begin), out));
#endif
}
inline std::size_t DecodeText(const Unit* begin, const Unit* end, Unit* out) {
  const auto n = static_cast<std::size_t>(end - begin);
  if (n) std::memcpy(out, begin, n * sizeof(Unit));
  return n;
}

// Builds the tree of one document in an arena. `current` is the innermost
// open element: the one whose name, attributes and value the grammar reads.
template <typename Char>
class TreeBuilder {
 public:
  static constexpr bool kBuildsTree = true;

  // The table of names starts with 64 slots: room for the 32 distinct names
  // of most documents before it first doubles.
  TreeBuilder(Arena& arena, XmlNode* root) : arena_(arena), current_(root), names_(64) {}

  // A child element of the current one starts; it is linked as the last
  // child before its start tag is read, so a child that fails stays.
  void OpenChild() {
    auto* const child = ::new (arena_.AllocateArray<XmlNode>(1)) XmlNode();
    child->parent = current_;
    child->prevSibling = current_->lastChild;
    if (current_->lastChild) {
      current_->lastChild->nextSibling = child;
    } else {
      current_->firstChild = child;
    }
    current_->lastChild = child;
    current_ = child;
  }
  void CloseElement() { current_ = current_->parent; }

  void SetName(const Char* begin, const Char* end) { current_->name = Intern(begin, end); }
  // A name with characters beyond ASCII (XML 1.0's rules): stored as it is,
  // since the table of names keys ASCII names only.
  void SetNameBeyondAscii(const Char* begin, const Char* end) { current_->name = Store(begin, end); }

  // XML 1.0's attributes: the value already normalized, the name ASCII or
  // not. Stored together when the tag ends, every one kept (names are
  // case-sensitive there, and a name given twice is an error).
  void AddXmlAttribute(const Char* name, const Char* nameEnd, bool ascii, StringView value) {
    const auto length = static_cast<std::uint32_t>(nameEnd - name);
    xmlPending_.push_back(
        {ascii ? Prefix(name, length) : 0, name, length, ascii, Store(value.data(), value.data() + value.size())});
  }
  void EndXmlAttributes();

  // The attributes of a start tag come one by one and are stored together
  // when the tag ends (or the parse stops inside it).
  void AddAttribute(const Char* name, const Char* nameEnd, const Char* value, const Char* valueEnd) {
    const auto length = static_cast<std::uint32_t>(nameEnd - name);
    const std::uint64_t prefix = Prefix(name, length);
    pending_.push_back({SortKey(prefix), prefix, name, value, length, static_cast<std::uint32_t>(valueEnd - value)});
  }
  void EndAttributes();

  void SetValue(const Char* begin, const Char* end) { current_->value = Store(begin, end); }
  void SetValue(StringView units) { current_->value = Store(units.data(), units.data() + units.size()); }

  // The parse is over: a start tag it stopped in keeps what it had read.
  void Finish() {
    EndAttributes();
    EndXmlAttributes();
  }

  // The hash by which the table of names finds a name again: of all its
  // units, eight a round, so that names that share their first units and
  // their length (property000001, property000002) still spread over it.
  static std::uint32_t NameHash(const Char* name, std::uint32_t length) {
    return NameHash(name, length, Prefix(name, length));
  }

 private:
  struct Pending {
    std::uint64_t key;  // SortKey
    std::uint64_t prefix;
    const Char* name;
    const Char* value;
    std::uint32_t nameLength;
    std::uint32_t valueLength;
  };
  struct XmlPending {
    std::uint64_t prefix;
    const Char* name;
    std::uint32_t nameLength;
    bool ascii;
    Text value;
  };
  struct Name {
    std::uint64_t prefix;
    const Text::Header* text;
    std::uint32_t hash;
  };

  // The first eight units of a name (ASCII), a byte each, the first in the
  // lowest byte, zero after the name's end.
  static std::uint64_t Prefix(const Byte* name, std::uint32_t length) {
    std::uint64_t x;
    std::memcpy(&x, name, 8);  // the text or its padding goes on after a name
    return length >= 8 ? x : x & ((std::uint64_t{1} << (8 * length)) - 1);
  }
  static std::uint64_t Prefix(const Unit* name, std::uint32_t length) {
    std::uint64_t x = 0;
    for (std::uint32_t i = length < 8 ? length : 8; i-- > 0;) x = x << 8 | name[i];
    return x;
  }
  // The prefix with "A" to "Z" folded, the first unit in the highest byte:
  // keys order as the names' first eight units do, and no name has the key
  // of a name it is a prefix of.
  static std::uint64_t SortKey(std::uint64_t prefix) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    // Eight bytes at once: adding 0x80 - "A" sets a byte's top bit when it is
    // "A" or above, adding 0x80 - "Z" - 1 when it is above "Z"; the bytes
    // where only the first is set are the capitals, and their top bit moved
    // down to 0x20 makes them small. Names are ASCII (every byte below 0x80),
    // so no sum carries into the next byte.
    const std::uint64_t upper = (prefix + (0x80 - 'A') * kOnes) & ~(prefix + (0x80 - 'Z' - 1) * kOnes) & 0x80 * kOnes;
    return ByteSwap(prefix | upper >> 2);
  }
  static std::uint64_t ByteSwap(std::uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(x);
#else
    std::uint64_t y = 0;
    for (int i = 0; i < 8; ++i, x >>= 8) y = y << 8 | (x & 0xFF);
    return y;
#endif
  }
  static std::uint32_t NameHash(const Char* name, std::uint32_t length, std::uint64_t prefix) {
    std::uint64_t h = Mix(length, prefix);
    for (std::uint32_t i = 8; i < length; i += 8) h = Mix(h, Prefix(name + i, length - i));
    return static_cast<std::uint32_t>(h);
  }
  // One round of the hash: eight more units into `h`. The product gathers
  // every bit of its input in its high half, and the shift brings that half
  // down to the low bits that pick a slot.
  static std::uint64_t Mix(std::uint64_t h, std::uint64_t units) {
    h = (h ^ units) * 0x9E3779B97F4A7C15u;  // 2^64 divided by the golden ratio, odd
    return h ^ h >> 32;
  }
  // The case-insensitive order of names. Short enough for the sort to take
  // it inline: most names differ in their first eight units or are no longer.
  static bool NameLess(const Pending& a, const Pending& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.nameLength <= 8 || b.nameLength <= 8) return a.nameLength < b.nameLength;
    return RestLess(a, b);
  }
  // The same for names alike in their first eight units, eight units a
  // round: each round's keys order as those units do, and a name that ends
  // first orders first.
  static bool RestLess(const Pending& a, const Pending& b) {
    for (std::uint32_t i = 8;; i += 8) {
      if (a.nameLength <= i || b.nameLength <= i) return a.nameLength < b.nameLength;
      const std::uint64_t x = SortKey(Prefix(a.name + i, a.nameLength - i));
      const std::uint64_t y = SortKey(Prefix(b.name + i, b.nameLength - i));
      if (x != y) return x < y;
    }
  }

  // A new string of the tree: its length, then its decoded units.
  template <typename From>
  Text Store(const From* begin, const From* end) {
    if (begin == end) return Text();
    return Text(NewText(begin, end));
  }
  template <typename From>
  const Text::Header* NewText(const From* begin, const From* end) {
    const auto capacity = static_cast<std::size_t>(end - begin);
    void* const memory =
        arena_.Allocate(sizeof(Text::Header) + (capacity + kDecodeSlack) * sizeof(Unit), alignof(Text::Header));
    auto* const header = ::new (memory) Text::Header{0};
    Unit* const units = reinterpret_cast<Unit*>(header + 1);
    const std::size_t length = DecodeText(begin, end, units);
    header->length = static_cast<std::uint32_t>(length);
    arena_.Shrink(units + capacity + kDecodeSlack, units + length);
    return header;
  }

  // Element and attribute names repeat: each distinct name is stored once,
  // found again by the hash of all its units in an open-addressed table kept
  // at most half full. Names are ASCII.
  Text Intern(const Char* begin, std::uint32_t length, std::uint64_t prefix) {
    const std::uint32_t hash = NameHash(begin, length, prefix);
    const std::size_t mask = names_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Name& slot = names_[i];
      if (!slot.text) {
        slot = {prefix, NewText(begin, begin + length), hash};
        const Text text(slot.text);
        if (++nameCount_ * 2 > names_.size()) GrowNames();
        return text;
      }
      if (slot.hash == hash && slot.prefix == prefix && slot.text->length == length &&
          (length <= 8 || SameUnits(Text(slot.text), begin))) {
        return Text(slot.text);
      }
    }
  }
  Text Intern(const Char* begin, const Char* end) {
    const auto length = static_cast<std::uint32_t>(end - begin);
    return Intern(begin, length, Prefix(begin, length));
  }

  void GrowNames() {
    std::vector<Name> old(names_.size() * 2);
    old.swap(names_);
    const std::size_t mask = names_.size() - 1;
    for (const Name& name : old) {
      if (!name.text) continue;
      std::size_t i = name.hash & mask;
      while (names_[i].text) i = (i + 1) & mask;
      names_[i] = name;
    }
  }

  // Whether `units` holds the units of `text` after the first eight.
  static bool SameUnits(const Text& text, const Char* units) {
    for (std::size_t i = 8; i < text.size(); ++i) {
      if (text[i] != static_cast<Unit>(units[i])) return false;
    }
    return true;
  }

  Arena& arena_;
  XmlNode* current_;
  std::vector<Pending> pending_;  // reused: it keeps its capacity
  std::vector<XmlPending> xmlPending_;
  std::vector<Name> names_;
  std::size_t nameCount_ = 0;
};

// Keys unique under the case-insensitive comparison, the first one written
// kept, in the comparison's order: the pending attributes are sorted by name
// and then by the order they came in, and the first of each run of equal
// names is stored. O(n log n) for n attributes.
template <typename Char>
void TreeBuilder<Char>::EndAttributes() {
  if (pending_.empty()) return;
  const auto less = NameLess;
  // Stable: of equal names the first written stays first. Most start tags
  // have a few attributes, for which an insertion sort is quicker than
  // stable_sort with its buffer; 16 bounds its quadratic worst case.
  if (pending_.size() <= 16) {
    for (std::size_t i = 1; i < pending_.size(); ++i) {
      const Pending item = pending_[i];
      std::size_t j = i;
      for (; j > 0 && less(item, pending_[j - 1]); --j) pending_[j] = pending_[j - 1];
      pending_[j] = item;
    }
  } else {
    std::stable_sort(pending_.begin(), pending_.end(), less);
  }
  std::size_t kept = 1;
  for (std::size_t i = 1; i < pending_.size(); ++i) {
    if (less(pending_[kept - 1], pending_[i])) pending_[kept++] = pending_[i];
  }
  void* const memory = arena_.Allocate(sizeof(AttributeList::Header) + kept * sizeof(Attribute), alignof(Attribute));
  auto* const header = ::new (memory) AttributeList::Header{kept};
  auto* const items = reinterpret_cast<Attribute*>(header + 1);
  for (std::size_t i = 0; i < kept; ++i) {
    const Pending& a = pending_[i];
    ::new (&items[i]) Attribute{Intern(a.name, a.nameLength, a.prefix), Store(a.value, a.value + a.valueLength)};
  }
  current_->attributes = AttributeList(header);
  pending_.clear();
}

// XML 1.0's attributes, every one kept, ordered by FindAttribute's
// comparison of the stored names (those that differ in case only, in the
// order they were written).
template <typename Char>
void TreeBuilder<Char>::EndXmlAttributes() {
  if (xmlPending_.empty()) return;
  void* const memory =
      arena_.Allocate(sizeof(AttributeList::Header) + xmlPending_.size() * sizeof(Attribute), alignof(Attribute));
  auto* const header = ::new (memory) AttributeList::Header{xmlPending_.size()};
  auto* const items = reinterpret_cast<Attribute*>(header + 1);
  for (std::size_t i = 0; i < xmlPending_.size(); ++i) {
    const XmlPending& a = xmlPending_[i];
    const Text name = a.ascii ? Intern(a.name, a.nameLength, a.prefix) : Store(a.name, a.name + a.nameLength);
    ::new (&items[i]) Attribute{name, a.value};
  }
  std::stable_sort(items, items + xmlPending_.size(), [](const Attribute& a, const Attribute& b) {
    return CompareIgnoringCase(a.name.data(), a.name.size(), b.name.data(), b.name.size()) < 0;
  });
  current_->attributes = AttributeList(header);
  xmlPending_.clear();
}

// What the grammar is given when it is to keep nothing but the verdict.
template <typename Char>
struct NoTree {
  static constexpr bool kBuildsTree = false;
  void OpenChild() {}
  void CloseElement() {}
  void SetName(const Char*, const Char*) {}
  void SetNameBeyondAscii(const Char*, const Char*) {}
  void AddAttribute(const Char*, const Char*, const Char*, const Char*) {}
  void AddXmlAttribute(const Char*, const Char*, bool, StringView) {}
  void EndAttributes() {}
  void EndXmlAttributes() {}
  void SetValue(const Char*, const Char*) {}
  void SetValue(StringView) {}
  void Finish() {}
};

}  // namespace xml
