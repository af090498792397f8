// Names and paths as the programs write them: to the report, to standard
// output and to standard error.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace batch {

// Control bytes (below 0x20, and 0x7F) are never written as they are.
inline bool IsPrintableByte(unsigned char c) { return c >= 0x20 && c != 0x7F; }

// Writes `text` with each control byte as "?": a name can then neither start
// a line of its own in the report nor send escape sequences to a terminal.
// Every name and path that is written goes through here.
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

}  // namespace batch
