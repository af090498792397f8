// The grammar's one entry: a whole document, read into a tree or for its
// verdict only.
#pragma once

#include <string>
#include <vector>

#include "xml/messages.h"
#include "xml/node.h"

namespace xml {

class Arena;

// A note on a failure, found as the parse failed: where in the text it
// points and its argument (UTF-8, "" when its text takes none).
template <typename Char>
struct NoteAt {
  Note note;
  const Char* pos;
  std::string arg;
};

// Where the parse failed, or a null position when the document passed, and
// the notes on that failure (none on a pass: they cost a passing document
// nothing).
template <typename Char>
struct ParseResult {
  const Char* errorPos = nullptr;
  Message message = Message::kCount;
  std::vector<NoteAt<Char>> notes;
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

// The ">" that ended a DOCTYPE declaration of the prolog before `errorPos`
// while its internal subset was still open (a "[" and no "]" after it), or
// null. Under the reader's own rules a declaration ends at its first ">", so
// such a subset fails where it goes on; looked for only after a failure.
template <typename Char>
const Char* SubsetCutShort(const Char* text, const Char* errorPos);

}  // namespace xml
