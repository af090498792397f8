// JSON string escaping, shared by the programs that write JSON.
#pragma once

#include <cstdio>
#include <string>

namespace tools {

// Appends the escape of `c` to `out` when JSON needs one ('"', '\', and the
// controls below 0x20: "\n", "\r", "\t" or "\u00XX"), or when `c` is not
// printable ASCII and `asciiOnly` is set ("\uXXXX", for units up to
// 0xFFFF). False, with nothing appended, when `c` can stand as it is.
inline bool AppendJsonEscape(std::string& out, char32_t c, bool asciiOnly) {
  switch (c) {
    case U'"': out += "\\\""; return true;
    case U'\\': out += "\\\\"; return true;
    case U'\n': out += "\\n"; return true;
    case U'\r': out += "\\r"; return true;
    case U'\t': out += "\\t"; return true;
    default: break;
  }
  if (c >= 0x20 && (c <= 0x7E || !asciiOnly)) return false;
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
  out += escape;
  return true;
}

}  // namespace tools
