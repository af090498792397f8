// Names, paths and lines of files as the programs write them. One function
// per kind of output makes them printable, and nothing is written raw:
//
// - result.txt (WritePrintable, WriteLine): each control byte as "?", as the
//   report always had it.
// - text that people and line-reading tools see (ShownText and the functions
//   on it): the terminal, the gnu and github formats, messages on standard
//   error. A character that could start a line or send a terminal escape
//   sequences, or reorder what is shown (C0 and C1 controls, DEL, bidi
//   controls, line and paragraph separators), is shown as "<U+XXXX>", each
//   byte that is not UTF-8 as "<XX>", as compilers show them in source lines.
// - JSON, SARIF and JUnit escape as their syntax says (tools/).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace batch {

// Control bytes (below 0x20, and 0x7F) are never written as they are.
inline bool IsPrintableByte(unsigned char c) { return c >= 0x20 && c != 0x7F; }

// Writes `text` with each control byte as "?": a name can then neither start
// a line of its own in the report nor send escape sequences to a terminal.
// Every name and path that goes into result.txt goes through here.
inline void WritePrintable(std::FILE* out, std::string_view text) {
  std::size_t run = 0;  // the start of the run of bytes not yet written
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsPrintableByte(static_cast<unsigned char>(text[i]))) continue;
    std::fwrite(text.data() + run, 1, i - run, out);
    std::fputc('?', out);
    run = i + 1;
  }
  std::fwrite(text.data() + run, 1, text.size() - run, out);
}

// `prefix` as it is, then `text` as WritePrintable writes it, and a line end.
inline void WriteLine(std::FILE* out, const char* prefix, std::string_view text) {
  std::fputs(prefix, out);
  WritePrintable(out, text);
  std::fputc('\n', out);
}

// How a text is read for showing it.
struct ShowRule {
  bool utf8 = false;    // as UTF-8 (else a byte is a character: Windows' code pages)
  bool tabs = false;    // a tab as spaces up to the next multiple of kTabStop columns (else "<U+0009>")
  bool widths = false;  // columns as a terminal gives them: East Asian wide characters and emoji two,
                        // marks and format characters none (else one a character)
};
inline constexpr std::size_t kTabStop = 8;

// Names as the system's 8-bit text has them (UTF-8 but on Windows), with the
// columns a terminal gives their characters.
inline constexpr ShowRule kNameRule{platform::kEightBitIsUtf8, false, platform::kEightBitIsUtf8};

// One character of a text as it is shown.
struct Glyph {
  std::size_t end;        // where its bytes end in the text shown
  std::size_t sourceEnd;  // and in the text given
  std::size_t columns;
};

// `text` as it is to be shown, with one glyph per character in `glyphs`
// (may be null). A tab's columns count from the start of `text`.
std::string ShownText(std::string_view text, const ShowRule& rule, std::vector<Glyph>* glyphs);

// UTF-8 text (a message, a path the formats write) for one line of the gnu
// or github format: nothing in it can end the line or reach a terminal raw.
std::string Shown(std::string_view utf8);

// A name or path in the system's 8-bit text (UTF-8 but on Windows), shown so.
std::string ShownName(std::string_view name);

// `prefix` as it is, then `name` as ShownName shows it, and a line end: for
// messages on standard error that quote a name or an argument.
void WriteShownLine(std::FILE* out, const char* prefix, std::string_view name);

// The columns a character takes at a terminal (by the tables of
// wide_table.h): 2, 0 or 1.
std::size_t ColumnsOf(char32_t c);

}  // namespace batch
