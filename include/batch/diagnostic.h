// A failure as a compiler shows an error: its location, level, message and
// rule in one line (what the gnu format writes, and a terminal shows first),
// then at a terminal the line of the file that holds it with a caret under
// the position, and its notes the same way.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "batch/outcome.h"
#include "xml/document.h"

namespace batch {

// One line of a failure: "LOCATION: LEVEL: MESSAGE [RULE]".
struct Headline {
  std::string location;  // the path, and ":LINE:COLUMN" where there is a position
  std::string level;     // "error", "warning" or "note"
  std::string message;   // with its arguments
  std::string rule;      // the rule's id; empty for a note
};

// The unit of the columns in headlines: the report's (UTF-16 units, as
// VS Code counts them), or the bytes of the line's UTF-8 (as Vim counts
// them).
enum class ColumnUnit : std::uint8_t { kUtf16, kByte };

// The headline of an outcome that outputs list (a failed file, a directory
// not checked), located at `outcome.path` ("." where a walk started without
// a path). A directory that a report gives by its bare name leads nowhere:
// xmlsweep-report, which alone reads such, stands in its place, and the
// name goes into the message.
Headline HeadlineOf(const Outcome& outcome, ColumnUnit unit = ColumnUnit::kUtf16);

// The headline of one of a failed file's notes, at its own position.
Headline NoteHeadline(const Outcome& outcome, const xml::ErrorNote& note, ColumnUnit unit = ColumnUnit::kUtf16);

// The headline as one line, without its end, each part shown as ShownText
// shows text: nothing in a name or a message can end the line.
std::string GnuLine(const Headline& headline);

// Its message and rule as GnuLine writes them: "MESSAGE [RULE]".
std::string ShownMessage(const Headline& headline);

// The gnu lines of an outcome that outputs list: its headline, then its
// notes, each with its line end.
std::string GnuLines(const Outcome& outcome, ColumnUnit unit = ColumnUnit::kUtf16);

// What a rule means, an example and the fix, as SARIF's rule help says it,
// the example's lines indented by four spaces.
std::string RuleHelp(const Rule& rule);

// What `xmlsweep-check --explain RULE` prints: the rule and its message,
// the rules it belongs to, then its help.
std::string Explanation(const Rule& rule);

// How the terminal takes what is written to it.
struct DiagnosticStyle {
  int columns = 0;      // its width; 0 when unknown, taken as 80
  bool colour = false;  // ANSI colours, as compilers use them
  // Where 8-bit text is not UTF-8 (Windows' code pages), the excerpt's UTF-8
  // in the terminal's encoding, a byte per column; null where it is.
  std::string (*encode)(std::string_view utf8) = nullptr;
  ColumnUnit unit = ColumnUnit::kUtf16;
};

// The gnu lines of an outcome for a terminal, and with `excerpts`, under the
// headline the line that holds the position with a caret under it, and
// under each note that points at another line, that line. Lines are shown
// as ShownText shows text, a tab as spaces up to the next multiple of
// eight columns; one wider than the terminal is cut around the caret,
// marked "...", and never wraps; so is one that the reader cut
// (`cutBefore`, `cutAfter`).
std::string Diagnostic(const Outcome& outcome, const DiagnosticStyle& style, bool excerpts = true);

// The style for `terminal`: its width, and colours unless the environment
// asks for none (NO_COLOR set, or TERM=dumb) or the terminal takes none.
DiagnosticStyle StyleFor(std::FILE* terminal);

}  // namespace batch
