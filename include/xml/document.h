// The reader's public object: load a file, get its element tree, or the text
// of the first error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xml/messages.h"
#include "xml/node.h"

namespace xml {

class Arena;

// What Load keeps of a document. All read it with the same grammar and give
// the same verdict and error text; only kTree builds the element tree.
enum class Keep {
  kTree,     // the element tree, in `root`
  kVerdict,  // only whether it is well-formed: no memory per element
  kPlace,    // as kVerdict, and of a failure only its message and place:
             // no excerpt of its line, no notes (for a report that shows none)
};

// The rule set's name on the command line and in outputs: "own" or "xml".
inline const char* RulesName(Rules rules) { return rules == Rules::kXml ? "xml" : "own"; }
inline bool RulesByName(std::string_view name, Rules& rules) {
  if (name == "own") {
    rules = Rules::kOwn;
  } else if (name == "xml") {
    rules = Rules::kXml;
  } else {
    return false;
  }
  return true;
}

// How the last Load ended.
enum class LoadStatus : std::uint8_t {
  kWellFormed,
  kMalformed,      // a message at a position: errorText and error say which
  kCannotOpen,     // "can not open file NAME": not opened, or a read failed
  kOutOfMemory,    // memory did not suffice for the file (errorText empty)
  kNotConverted,   // the system refused to convert its 8-bit text (Windows; errorText empty)
};

// Something more about a failure, at a place of its own or none: the
// element that an end tag does not close, where an attribute was first
// given. Its line is shown as the failure's is, when it has a position.
struct ErrorNote {
  Note note = Note::kCount;
  std::string text;         // the note's text, its arguments filled in (UTF-8)
  std::int64_t line = 0;    // 0: the note has no position of its own
  std::int64_t column = 0;
  std::int64_t byteColumn = 0;  // as in ErrorDetail
  std::string excerpt;      // as in ErrorDetail
  std::size_t caret = 0;
  bool cutBefore = false;
  bool cutAfter = false;
};

// Where and why the last Load failed, beside errorText: enough to show the
// failure beside the line of the file that holds it.
struct ErrorDetail {
  std::int64_t line = 0;    // from 1, as errorText gives it; 0: no position (not opened, no memory)
  std::int64_t column = 0;  // from 1, as errorText gives it
  // From 1: the bytes of the line's UTF-8 before the position, plus 1, the
  // column of editors that count bytes (Vim); a UTF-16 file's byte-order
  // mark, which they do not show, is not counted.
  std::int64_t byteColumn = 0;
  Message message = Message::kCount;  // kCount without a position
  std::string text;  // the message with its arguments, as errorText ends with it (UTF-8)
  // The line of the text that holds the position, without its line end (a CR
  // just before the LF is left out too), at most kExcerptBytes bytes before
  // the position and kExcerptBytes from it. UTF-8: 16-bit text encoded (an
  // unpaired surrogate as U+FFFD), 8-bit text on POSIX as its own bytes
  // (possibly ill-formed; never cut inside a well-formed character).
  std::string excerpt;
  std::size_t caret = 0;   // the byte of excerpt where the unit at fault begins (excerpt.size() at the line's end)
  bool cutBefore = false;  // the line begins before the excerpt
  bool cutAfter = false;   // the line goes on after it
  std::vector<ErrorNote> notes;
  static constexpr std::size_t kExcerptBytes = 256;
};

struct XmlDocument {
  // The document element; an element without name or content until a tree
  // has been loaded. Valid until the next Load or the document's end.
  const XmlNode* root;
  std::string errorText;  // why the last Load failed; may be empty
  ErrorDetail error;      // where the last Load failed; reset by every Load
  LoadStatus status = LoadStatus::kWellFormed;  // how the last Load ended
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
  // `rules`: the reader's own, or XML 1.0's.
  bool Load(const char* path, Keep keep = Keep::kTree, Rules rules = Rules::kOwn);

 private:
  friend struct LoadSteps;  // the steps of Load, in the reader's own sources
  std::unique_ptr<Arena> arena_;  // the tree's memory, made at the first tree
};

}  // namespace xml
