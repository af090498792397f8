// The element tree: one XmlNode per element, with its attributes and links.
//
// A tree belongs to the XmlDocument that loaded it: every node, string and
// attribute lives in the document's memory and stays valid until the
// document loads another file or is destroyed. Nodes are read-only to users.
// The tree is compact: a node is eight pointers, a string or an attribute
// list one pointer to its length and contents, and equal element and
// attribute names share their units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xml {

// Text of the tree: 16-bit units (UTF-16, with no check of surrogates).
using Unit = char16_t;
using StringView = std::u16string_view;

// One string of the tree: its length, then its units. Converts to a
// StringView; compares with anything that does.
class Text {
 public:
  struct Header {
    std::uint32_t length;  // the units follow
  };

  Text() = default;  // empty
  explicit Text(const Header* header) : header_(header) {}

  std::size_t size() const { return header_->length; }
  bool empty() const { return header_->length == 0; }
  const Unit* data() const { return reinterpret_cast<const Unit*>(header_ + 1); }
  const Unit* begin() const { return data(); }
  const Unit* end() const { return data() + size(); }
  Unit operator[](std::size_t i) const { return data()[i]; }
  StringView view() const { return StringView(data(), size()); }
  operator StringView() const { return view(); }  // NOLINT: a string of the tree is a string view

  friend bool operator==(const Text& a, StringView b) { return a.view() == b; }
  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }

 private:
  static constexpr Header kEmpty{0};
  const Header* header_ = &kEmpty;
};

struct Attribute {
  Text name;
  Text value;  // as written between the quotes
};

// An element's attributes, ordered by name under the ASCII-case-insensitive
// comparison ("A" to "Z" fold onto "a" to "z", then units compare as
// unsigned values, a prefix first). Names that differ only in ASCII case are
// one attribute: the first one written holds, later ones are dropped.
class AttributeList {
 public:
  struct alignas(Attribute) Header {
    std::uint64_t count;  // the attributes follow
  };

  AttributeList() = default;  // none
  explicit AttributeList(const Header* header) : header_(header) {}

  const Attribute* begin() const { return reinterpret_cast<const Attribute*>(header_ + 1); }
  const Attribute* end() const { return begin() + header_->count; }
  std::size_t size() const { return static_cast<std::size_t>(header_->count); }
  bool empty() const { return header_->count == 0; }
  const Attribute& operator[](std::size_t i) const { return begin()[i]; }

 private:
  static constexpr Header kNone{0};
  const Header* header_ = &kNone;
};

struct XmlNode {
  Text name;   // as written in the start tag
  Text value;  // the text of an element without children; else empty
  AttributeList attributes;
  XmlNode* parent = nullptr;
  XmlNode* firstChild = nullptr;
  XmlNode* lastChild = nullptr;
  XmlNode* prevSibling = nullptr;
  XmlNode* nextSibling = nullptr;
};

// The value of the attribute whose name equals `name` ignoring ASCII case,
// or null.
const Text* FindAttribute(const XmlNode& node, StringView name);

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
