// The lines of result.txt, byte for byte, for the program that writes the
// report and the one that reads it back.
//
// Each failing file gives two lines: kParseError and the reader's error text,
// then kCheckFile, the file's directory, a backslash, its name and
// kCheckFileEnd. A directory that cannot be entered gives kCannotEnter and
// its name. The last line is the total, without a line end.
#pragma once

#include <string_view>

namespace batch {

inline constexpr char kParseError[] = "ParseError : ";
inline constexpr char kCheckFile[] = "CheckFile:";
inline constexpr char kCheckFileEnd[] = " Fail~~";
inline constexpr char kCannotEnter[] = "Can't Change Directory to ";

// The total line as printf writes it with the number of failing files, and
// the text on either side of that number for a reader.
inline constexpr char kTotalFormat[] = "Total %d Files Verification Failed";
inline constexpr char kTotalBefore[] = "Total ";
inline constexpr char kTotalAfter[] = " Files Verification Failed";

static_assert(std::string_view(kTotalFormat).size() ==
                  std::string_view(kTotalBefore).size() + 2 + std::string_view(kTotalAfter).size() &&
              std::string_view(kTotalFormat).starts_with(kTotalBefore) &&
              std::string_view(kTotalFormat).substr(std::string_view(kTotalBefore).size(), 2) == "%d" &&
              std::string_view(kTotalFormat).ends_with(kTotalAfter),
              "the total's format is its two sides around one %d");

}  // namespace batch
