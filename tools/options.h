// The command line of the tools (xmlsweep-check, xmlsweep-report,
// xmlsweep-tree), read one way: "-h" and "--help", "--version", options
// written "--NAME VALUE" or "--NAME=VALUE", "--" before operands that begin
// with "-", and wrong usage said on standard error with the usage line,
// status 2. (xmlsweep itself takes no arguments.)
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/printable.h"

namespace tools {

inline constexpr int kUsageStatus = 2;

struct Option {
  std::string_view name;       // "--format"
  std::string_view valueName;  // "FORMAT"; empty for an option that takes none
  std::string_view help;       // what --help says of it; "\n" between its lines
  // Takes the value ("" for an option without one). False, with `problem`
  // saying why, when it is wrong; the run then ends as wrong usage.
  std::function<bool(std::string_view value, std::string& problem)> take;
};

// An option whose value names one of a set (a format, the rules), which
// `byName` reads into `target`.
template <typename T>
Option NamedOption(std::string_view name, std::string_view valueName, std::string_view help, const char* what,
                   bool (*byName)(std::string_view, T&), T& target) {
  return {name, valueName, help, [byName, &target, what](std::string_view value, std::string& problem) {
            if (byName(value, target)) return true;
            problem = std::string("unknown ") + what + " \"" + std::string(value) + "\"";
            return false;
          }};
}

// What --help says of the options that several tools take.
inline constexpr std::string_view kFormatHelp =
    "gnu (the default): path:line:column: error: message [rule] lines, and\n"
    "a note line for each note; github: workflow annotations; sarif: SARIF\n"
    "2.1.0; junit: JUnit XML; json: an array of objects";
inline constexpr std::string_view kRulesHelp =
    "own (the default): the reader's own rules, those xmlsweep reads by\n"
    "unless XMLSWEEP_RULES says otherwise; xml: XML 1.0's well-formedness";

struct Program {
  const char* name;    // "xmlsweep-check"
  const char* version;
  std::string usage;   // the usage line, without "usage: " and the line end
  std::string about;   // what the program does, for --help; "\n" between its lines
  std::string status;  // its exit statuses, for --help
};

// What --help prints: the usage line, what the program does, its options
// with what each does in a column, and its exit statuses.
inline std::string HelpText(const Program& program, const std::vector<Option>& options) {
  std::vector<std::pair<std::string, std::string_view>> rows;
  for (const Option& o : options) {
    std::string left(o.name);
    if (!o.valueName.empty()) left.append(" ").append(o.valueName);
    rows.emplace_back(std::move(left), o.help);
  }
  rows.emplace_back("-h, --help", "this help");
  rows.emplace_back("--version", "the version");
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string out = "usage: ";
  out.append(program.usage).append("\n").append(program.about).append("\n\n");
  for (const auto& [left, help] : rows) {
    out.append("  ").append(left).append(width - left.size() + 2, ' ');
    for (const char c : help) {
      out += c;
      if (c == '\n') out.append(width + 4, ' ');
    }
    out += '\n';
  }
  out.append("\n").append(program.status).append("\n");
  return out;
}

// A line on standard error about wrong usage, then the usage line; the
// status to exit with. The problem may quote an argument: it is shown as
// names are.
inline int Usage(const Program& program, const std::string& problem) {
  batch::WriteShownLine(stderr, (std::string(program.name) + ": ").c_str(), problem);
  std::fprintf(stderr, "usage: %s\n", program.usage.c_str());
  return kUsageStatus;
}

// Reads the command line into the options and `operands`. -1 when the
// program is to run; otherwise the status to exit with at once: 0 after
// the help or the version, kUsageStatus after wrong usage (an unknown
// option, a value missing or wrong, an empty argument).
inline int ReadCommandLine(int argc, char** argv, const Program& program, const std::vector<Option>& options,
                           std::vector<std::string>& operands) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty path names nothing: most likely a variable that was not set.
    if (arg.empty()) return Usage(program, "an empty argument");
    if (optionsEnd || arg == "-" || arg[0] != '-') {
      operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "-h" || arg == "--help") {
      const std::string help = HelpText(program, options);
      std::fwrite(help.data(), 1, help.size(), stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("%s %s\n", program.name, program.version);
      return 0;
    } else {
      const std::string_view name = arg.substr(0, arg.find('='));
      const auto option = std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.name == name; });
      if (option == options.end()) return Usage(program, "unknown option " + std::string(arg));
      std::string_view value;
      if (option->valueName.empty()) {
        if (name.size() != arg.size()) return Usage(program, std::string(name) + " takes no value");
      } else if (name.size() != arg.size()) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return Usage(program, std::string(name) + " needs a value");
      }
      std::string problem;
      if (!option->take(value, problem)) return Usage(program, problem);
    }
  }
  return -1;
}

}  // namespace tools
