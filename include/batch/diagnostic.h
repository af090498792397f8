// A failure as a compiler shows an error at a terminal: its location and
// message, then the line of the file that holds it with a caret under the
// position.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "batch/walk.h"
#include "xml/document.h"

namespace batch {

// The first line of a failure: "LOCATION: LEVEL: MESSAGE", as
// xmlsweep-report writes it in its gnu format.
struct Headline {
  std::string location;  // the path, and ":LINE:COLUMN" where there is a position
  std::string level;     // "error" or "warning"
  std::string message;
};

// How the terminal takes what is written to it.
struct DiagnosticStyle {
  int columns = 0;      // its width; 0 when unknown, taken as 80
  bool colour = false;  // ANSI colours, as compilers use them
  // Where 8-bit text is not UTF-8 (Windows' code pages), the excerpt's UTF-8
  // in the terminal's encoding, a byte per column; null where it is.
  std::string (*encode)(std::string_view utf8) = nullptr;
};

// The headline of a failed file or a directory not checked, located at
// `outcome.path` ("." for the directory a walk started in).
Headline HeadlineOf(const Outcome& outcome);

// The headline, then, where the reader's `detail` has a position, the line
// that holds it and a caret under it, each line with its line end. Paths and the excerpt
// are shown as the progress line shows names (control bytes and bytes that
// are not UTF-8 as "?"); a tab in the excerpt is spaces up to the next
// multiple of eight columns. An excerpt wider than the terminal is cut
// around the caret, marked "...", and never wraps; so is one that the
// reader cut (`cutBefore`, `cutAfter`).
std::string Diagnostic(const Headline& headline, const xml::ErrorDetail& detail, const DiagnosticStyle& style);

// The style for `terminal`: its width, and colours unless the environment
// asks for none (NO_COLOR set, or TERM=dumb) or the terminal takes none.
DiagnosticStyle StyleFor(std::FILE* terminal);

}  // namespace batch
