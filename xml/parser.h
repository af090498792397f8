// The grammar's one entry: a whole document, read into a tree or for its
// verdict only.
#pragma once

#include <memory>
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

// An argument of a message (XML 1.0's rules): a name or other text of the
// document (UTF-8), or a position in the text, written "L:C".
template <typename Char>
struct ErrorArg {
  std::string text;
  const Char* pos = nullptr;
};

// The message's arguments and the notes on a failure.
template <typename Char>
struct ErrorExtras {
  std::vector<ErrorArg<Char>> args;
  std::vector<NoteAt<Char>> notes;
};

// Where the parse failed, or a null position when the document passed, and
// what else the failure has to say: made only when it has, so a document
// that passes costs nothing for it (a null pointer made and dropped).
template <typename Char>
struct ParseResult {
  const Char* errorPos = nullptr;
  Message message = Message::kCount;
  std::unique_ptr<ErrorExtras<Char>> extras;
  ErrorExtras<Char>& Extras() {
    if (!extras) extras = std::make_unique<ErrorExtras<Char>>();
    return *extras;
  }
};

// Where to build the tree: `root` (an empty node) becomes the document
// element, and every other node and string is made in `arena`.
struct TreeTarget {
  Arena* arena;
  XmlNode* root;
};

// Parses the zero-terminated `text` (8-bit bytes or 16-bit units, with the
// zeroed padding after it that scan.h requires) from its first unit, by
// `rules`. With a tree target the element tree is built there, also after
// an error as far as the text was read; without one only the verdict is
// made, with no memory per element. `end` is the terminating zero: the own
// rules end the text at the first zero and never look at it; XML 1.0's
// read up to `end`, which the caller puts at the first unit that FindFault
// refuses (the zero written there for the parse).
template <typename Char>
ParseResult<Char> Parse(const Char* text, const Char* end, const TreeTarget* tree, Rules rules);

// The ">" that ended a DOCTYPE declaration of the prolog before `errorPos`
// while its internal subset was still open (a "[" and no "]" after it), or
// null. Under the reader's own rules a declaration ends at its first ">", so
// such a subset fails where it goes on; looked for only after a failure.
template <typename Char>
const Char* SubsetCutShort(const Char* text, const Char* errorPos);

}  // namespace xml
