// The grammar's one entry: a whole document, read into a tree or for its
// verdict only.
#pragma once

#include "xml/messages.h"
#include "xml/node.h"

namespace xml {

class Arena;

// Where the parse failed, or a null position when the document passed.
template <typename Char>
struct ParseResult {
  const Char* errorPos;
  Message message;
};

// Where to build the tree: `root` (an empty node) becomes the document
// element, and every other node and string is made in `arena`.
struct TreeTarget {
  Arena* arena;
  XmlNode* root;
};

// Parses the zero-terminated `text` (8-bit bytes or 16-bit units, with the
// zeroed padding after it that scan.h requires) from its first unit. With a tree target the
// element tree is built there, also after an error as far as the text was
// read; without one only the verdict is made, with no memory per element.
template <typename Char>
ParseResult<Char> Parse(const Char* text, const TreeTarget* tree);

}  // namespace xml
