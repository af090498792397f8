// A well-formedness checker built on libxml2, as a peer for the benchmark:
// each file read whole, then parsed from memory into a tree (xmlReadMemory,
// as xmllint --noout does), with no network, no external entities, no DTD
// loading, no recovery. Arguments are files, or directories walked
// recursively for *.xml and *.html. Prints each failure; the exit status is
// the number of failures (at most 254).
#include <libxml/parser.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "files.h"

int main(int argc, char** argv) {
  int failures = 0;
  xmlInitParser();
  ForEachArgumentFile(argc, argv, [&failures](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), path.c_str(), nullptr,
                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
      ++failures;
      std::cout << path.string() << ": not well-formed\n";
    }
    xmlFreeDoc(doc);
  });
  xmlCleanupParser();
  return failures > 254 ? 254 : failures;
}
