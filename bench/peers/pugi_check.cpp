// A well-formedness checker built on pugixml, as a peer for the benchmark.
// Arguments are files, or directories walked recursively for *.xml and
// *.html. Prints each failure; the exit status is the number of failures
// (at most 254).
#include <filesystem>
#include <iostream>

#include <pugixml.hpp>

#include "files.h"

int main(int argc, char** argv) {
  int failures = 0;
  ForEachArgumentFile(argc, argv, [&failures](const std::filesystem::path& path) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
    if (!result) {
      ++failures;
      std::cout << path.string() << ": " << result.description() << " at offset " << result.offset << '\n';
    }
  });
  return failures > 254 ? 254 : failures;
}
