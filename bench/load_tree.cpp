// The tree builder for the benchmark: loads every file given (directories
// walked for *.xml and *.html) with the reader's public Load, which builds the
// whole element tree, and drops the tree unread. The same walk and the same
// output as the pugixml peer: each failure on a line, the exit status the
// number of failures (at most 254).
#include <filesystem>
#include <iostream>

#include "files.h"
#include "xml/document.h"

int main(int argc, char** argv) {
  int failures = 0;
  ForEachArgumentFile(argc, argv, [&failures](const std::filesystem::path& path) {
    xml::XmlDocument doc;
    if (!doc.Load(path.c_str())) {
      ++failures;
      std::cout << path.string() << ": " << doc.errorText << '\n';
    }
  });
  return failures > 254 ? 254 : failures;
}
