// The element tree: one XmlNode per element, with its attributes and links.
//
// A tree belongs to the XmlDocument that loaded it: every node, string and
// attribute lives in the document's memory and stays valid until the
// document loads another file or is destroyed. Nodes are read-only to users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xml {

// Text of the tree: 16-bit units (UTF-16, with no check of surrogates).
using Unit = char16_t;
using StringView = std::u16string_view;

struct Attribute {
  StringView name;
  StringView value;  // as written between the quotes
};

// An element's attributes, ordered by name under the ASCII-case-insensitive
// comparison ("A" to "Z" fold onto "a" to "z", then units compare as
// unsigned values, a prefix first). Names that differ only in ASCII case are
// one attribute: the first one written holds, later ones are dropped.
class AttributeList {
 public:
  AttributeList() = default;
  AttributeList(const Attribute* items, std::uint32_t count) : items_(items), count_(count) {}

  const Attribute* begin() const { return items_; }
  const Attribute* end() const { return items_ + count_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Attribute& operator[](std::size_t i) const { return items_[i]; }

 private:
  const Attribute* items_ = nullptr;
  std::uint32_t count_ = 0;
};

struct XmlNode {
  StringView name;   // as written in the start tag
  StringView value;  // the text of an element without children; else empty
  AttributeList attributes;
  XmlNode* parent = nullptr;
  XmlNode* firstChild = nullptr;
  XmlNode* lastChild = nullptr;
  XmlNode* prevSibling = nullptr;
  XmlNode* nextSibling = nullptr;
};

// The value of the attribute whose name equals `name` ignoring ASCII case,
// or null.
const StringView* FindAttribute(const XmlNode& node, StringView name);

// Visits `root` and every element below it in document order, without
// recursion: enter(node, depth) before the node's children, leave(node,
// depth) after them; the root is at depth 0.
template <typename Enter, typename Leave>
void WalkTree(const XmlNode& root, Enter&& enter, Leave&& leave) {
  const XmlNode* node = &root;
  std::size_t depth = 0;
  for (;;) {
    enter(*node, depth);
    if (node->firstChild) {
      node = node->firstChild;
      ++depth;
      continue;
    }
    // Up to the nearest element with a next sibling, leaving each on the way.
    for (;;) {
      leave(*node, depth);
      if (node == &root) return;
      if (node->nextSibling) break;
      node = node->parent;
      --depth;
    }
    node = node->nextSibling;
  }
}

template <typename Enter>
void WalkTree(const XmlNode& root, Enter&& enter) {
  WalkTree(root, enter, [](const XmlNode&, std::size_t) {});
}

}  // namespace xml
