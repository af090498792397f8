// Command-line options that take a value, as the tools read them.
#pragma once

#include <string_view>

namespace tools {

enum class OptionMatch { kNo, kValue, kMissingValue };

// Whether argv[i] is the option `name` with its value, written "NAME VALUE"
// (i then moves onto the value) or "NAME=VALUE"; kMissingValue for NAME as
// the last argument.
inline OptionMatch TakeOption(int argc, char** argv, int& i, std::string_view name, std::string_view& value) {
  const std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 == argc) return OptionMatch::kMissingValue;
    value = argv[++i];
    return OptionMatch::kValue;
  }
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return OptionMatch::kValue;
  }
  return OptionMatch::kNo;
}

}  // namespace tools
