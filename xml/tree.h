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
#include "xml/text.h"

namespace xml {

// Decodes the text [begin, end) into `out`, which has room for end - begin
// units, and returns the number of units written. 8-bit text is UTF-8; the
// stretches the grammar stores begin and end at ASCII units or at the ends
// of the text, so decoding them one by one gives the units that decoding the
// whole text would give.
inline std::size_t DecodeText(const Byte* begin, const Byte* end, Unit* out) {
  return static_cast<std::size_t>(platform::DecodeUtf8(begin, static_cast<std::size_t>(end - begin), out));
}
inline std::size_t DecodeText(const Unit* begin, const Unit* end, Unit* out) {
  const auto n = static_cast<std::size_t>(end - begin);
  if (n) std::memcpy(out, begin, n * sizeof(Unit));
  return n;
}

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

// Builds the tree of one document in an arena. `current` is the innermost
// open element: the one whose name, attributes and value the grammar reads.
template <typename Char>
class TreeBuilder {
 public:
  static constexpr bool kBuildsTree = true;

  TreeBuilder(Arena& arena, XmlNode* root) : arena_(arena), current_(root) {}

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

  void SetName(const Char* begin, const Char* end) { current_->name = Store(begin, end); }

  // The attributes of a start tag come one by one and are stored together
  // when the tag ends (or the parse stops inside it).
  void AddAttribute(const Char* name, const Char* nameEnd, const Char* value, const Char* valueEnd) {
    pending_.push_back({name, value, static_cast<std::size_t>(nameEnd - name), static_cast<std::size_t>(valueEnd - value)});
  }
  void EndAttributes();

  void SetValue(const Char* begin, const Char* end) { current_->value = Store(begin, end); }
  void SetValue(StringView units) {
    Unit* const out = arena_.AllocateArray<Unit>(units.size());
    std::memcpy(out, units.data(), units.size() * sizeof(Unit));
    current_->value = StringView(out, units.size());
  }

  // The parse is over: a start tag it stopped in keeps what it had read.
  void Finish() { EndAttributes(); }

 private:
  struct Pending {
    const Char* name;
    const Char* value;
    std::size_t nameLength;
    std::size_t valueLength;
  };

  StringView Store(const Char* begin, const Char* end) {
    const auto capacity = static_cast<std::size_t>(end - begin);
    Unit* const out = arena_.AllocateArray<Unit>(capacity);
    const std::size_t length = DecodeText(begin, end, out);
    arena_.Shrink(out + capacity, out + length);
    return StringView(out, length);
  }

  Arena& arena_;
  XmlNode* current_;
  std::vector<Pending> pending_;  // reused: it keeps its capacity
  std::vector<std::uint32_t> order_;
};

// Keys unique under the case-insensitive comparison, the first one written
// kept, in the comparison's order: the pending attributes are sorted by name
// and then by the order they came in, and the first of each run of equal
// names is stored. O(n log n) for n attributes.
template <typename Char>
void TreeBuilder<Char>::EndAttributes() {
  if (pending_.empty()) return;
  order_.clear();
  for (std::uint32_t i = 0; i < pending_.size(); ++i) order_.push_back(i);
  const auto compare = [this](std::uint32_t a, std::uint32_t b) {
    return CompareIgnoringCase(pending_[a].name, pending_[a].nameLength, pending_[b].name, pending_[b].nameLength);
  };
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = compare(a, b);
    return c < 0 || (c == 0 && a < b);
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    if (i == 0 || compare(order_[kept - 1], order_[i]) != 0) order_[kept++] = order_[i];
  }
  Attribute* const items = arena_.AllocateArray<Attribute>(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const Pending& a = pending_[order_[i]];
    ::new (&items[i]) Attribute{Store(a.name, a.name + a.nameLength), Store(a.value, a.value + a.valueLength)};
  }
  current_->attributes = AttributeList(items, static_cast<std::uint32_t>(kept));
  pending_.clear();
}

// What the grammar is given when it is to keep nothing but the verdict.
template <typename Char>
struct NoTree {
  static constexpr bool kBuildsTree = false;
  void OpenChild() {}
  void CloseElement() {}
  void SetName(const Char*, const Char*) {}
  void AddAttribute(const Char*, const Char*, const Char*, const Char*) {}
  void EndAttributes() {}
  void SetValue(const Char*, const Char*) {}
  void SetValue(StringView) {}
  void Finish() {}
};

}  // namespace xml
