// xmlsweep-tree [--rules own|xml] [--] FILE: loads one file as xmlsweep would and prints the element
// tree the reader built, one JSON object per element in document order:
//   {"depth":D,"name":N,"attributes":[[K,V],...],"value":S}
// and, under XML 1.0's rules, one per run of text beside child elements
// (a node without a name):
//   {"depth":D,"text":S}
// Strings are the reader's 16-bit units; every unit outside printable ASCII,
// and '"' and '\', is escaped, so lone surrogates survive. The tree is printed
// after a failure too, but not when nothing was read. Exit status: 0 passed,
// 1 failed (the error text on standard error), 2 wrong usage, 3 the tree
// could not be written, 4 memory ran out.
#include <cstdio>
#include <new>
#include <string>

#include "batch/printable.h"
#include "json.h"
#include "options.h"
#include "xml/document.h"

namespace {

void AppendJsonString(std::string& out, xml::StringView s) {
  out += '"';
  for (const char16_t u : s) {
    if (!tools::AppendJsonEscape(out, u, true)) out += static_cast<char>(u);
  }
  out += '"';
}

void PrintTree(const xml::XmlNode& root, std::FILE* out) {
  std::string line;
  xml::WalkTree(root, [&](const xml::XmlNode& node, std::size_t depth) {
    line = "{\"depth\":" + std::to_string(depth);
    if (depth > 0 && node.name.empty()) {  // a text node: element names are never empty
      line += ",\"text\":";
      AppendJsonString(line, node.value);
      line += "}\n";
      std::fwrite(line.data(), 1, line.size(), out);
      return;
    }
    line += ",\"name\":";
    AppendJsonString(line, node.name);
    line += ",\"attributes\":[";
    bool first = true;
    for (const auto& [key, value] : node.attributes) {
      if (!first) line += ',';
      first = false;
      line += '[';
      AppendJsonString(line, key);
      line += ',';
      AppendJsonString(line, value);
      line += ']';
    }
    line += "],\"value\":";
    AppendJsonString(line, node.value);
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), out);
  });
}

}  // namespace

int main(int argc, char** argv) {
  xml::Rules rules = xml::Rules::kOwn;
  const tools::Program program{
      "xmlsweep-tree", XMLSWEEP_VERSION, "xmlsweep-tree [--rules own|xml] [--] FILE",
      "Loads FILE as xmlsweep does and prints the element tree the reader built, one JSON object per\n"
      "element in document order: {\"depth\":D,\"name\":N,\"attributes\":[[K,V],...],\"value\":S}.",
      "Exit status: 0 passed; 1 failed (the error text on standard error); 2 wrong usage; 3 the tree could\n"
      "not be written; 4 memory ran out. See xmlsweep-tree(1)."};
  const std::vector<tools::Option> options = {
      tools::NamedOption("--rules", "RULES", tools::kRulesHelp, "rules", xml::RulesByName, rules),
  };
  std::vector<std::string> files;
  if (const int status = tools::ReadCommandLine(argc, argv, program, options, files); status >= 0) return status;
  if (files.size() != 1) return tools::Usage(program, files.empty() ? "a file is needed" : "one file only");
  const char* const path = files[0].c_str();
  bool ok = false;
  xml::XmlDocument doc;
  // Memory runs out when the tree or the line being printed does not fit
  // (the file's buffer, a node, a string); what was printed is then only a
  // part of the tree, and the status says so.
  try {
    ok = doc.Load(path, xml::Keep::kTree, rules);
    if (doc.hasText) PrintTree(*doc.root, stdout);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    batch::WriteShownLine(stderr, "xmlsweep-tree: out of memory reading ", path);
    return 4;
  }
  const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!ok) batch::WriteShownLine(stderr, "", doc.errorText);
  if (!written) {
    std::fputs("xmlsweep-tree: error writing the tree to standard output\n", stderr);
    return 3;
  }
  return ok ? 0 : 1;
}
