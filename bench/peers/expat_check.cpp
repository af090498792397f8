// A well-formedness checker built on expat, as a peer for the benchmark:
// each file read whole, then one XML_Parse call on it with no handlers.
// Arguments are files, or directories walked recursively for *.xml and
// *.html. Prints each failure; the exit status is the number of failures
// (at most 254).
#include <expat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "files.h"

int main(int argc, char** argv) {
  int failures = 0;
  ForEachArgumentFile(argc, argv, [&failures](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_ERROR) {
      ++failures;
      std::cout << path.string() << ":" << XML_GetCurrentLineNumber(parser) << ": "
                << XML_ErrorString(XML_GetErrorCode(parser)) << '\n';
    }
    XML_ParserFree(parser);
  });
  return failures > 254 ? 254 : failures;
}
