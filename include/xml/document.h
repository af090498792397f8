// The reader's public object: load a file, get its element tree, or the text
// of the first error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "xml/messages.h"
#include "xml/node.h"

namespace xml {

class Arena;

// What Load keeps of a document. Both read it with the same grammar and give
// the same verdict and error text; only kTree builds the element tree.
enum class Keep {
  kTree,     // the element tree, in `root`
  kVerdict,  // only whether it is well-formed: no memory per element
};

// Where and why the last Load failed, beside errorText: enough to show the
// failure beside the line of the file that holds it.
struct ErrorDetail {
  std::int64_t line = 0;    // from 1, as errorText gives it; 0: no position (not opened, no memory)
  std::int64_t column = 0;  // from 1, as errorText gives it
  Message message = Message::kCount;  // kCount without a position
  // The line of the text that holds the position, without its line end (a CR
  // just before the LF is left out too), at most kExcerptBytes bytes before
  // the position and kExcerptBytes from it. UTF-8: 16-bit text encoded (an
  // unpaired surrogate as U+FFFD), 8-bit text on POSIX as its own bytes
  // (possibly ill-formed; never cut inside a well-formed character).
  std::string excerpt;
  std::size_t caret = 0;   // the byte of excerpt where the unit at fault begins (excerpt.size() at the line's end)
  bool cutBefore = false;  // the line begins before the excerpt
  bool cutAfter = false;   // the line goes on after it
  static constexpr std::size_t kExcerptBytes = 256;
};

struct XmlDocument {
  // The document element; an element without name or content until a tree
  // has been loaded. Valid until the next Load or the document's end.
  const XmlNode* root;
  std::string errorText;  // why the last Load failed; may be empty
  ErrorDetail error;      // where the last Load failed; reset by every Load
  int isUnicode = 0;      // 1: the last file was read as UTF-16
  bool hasText = false;   // the last Load got as far as parsing: root holds what was read

  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Reads and parses the file at `path`. True when it is well-formed; false
  // with `errorText` set ("NAME Line:L, Col:C MESSAGE" or "can not open file
  // NAME"), or empty when memory or the 8-bit conversion failed. A tree is
  // kept, also after a failure (as far as it was read), only with kTree.
  bool Load(const char* path, Keep keep = Keep::kTree);

 private:
  friend struct LoadSteps;  // the steps of Load, in the reader's own sources
  std::unique_ptr<Arena> arena_;  // the tree's memory, made at the first tree
};

}  // namespace xml
