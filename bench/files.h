// The files a benchmark program reads: each argument that is a file, and below
// an argument that is a directory every regular file whose extension begins
// with ".xml" or ".html", skipping directories whose name begins with ".", as
// xmlsweep picks them.
#pragma once

#include <filesystem>
#include <string>

template <typename Visit>
void ForEachArgumentFile(int argc, char** argv, Visit visit) {
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg = argv[i];
    if (!std::filesystem::is_directory(arg)) {
      visit(arg);
      continue;
    }
    for (auto it = std::filesystem::recursive_directory_iterator(arg); it != decltype(it)(); ++it) {
      const auto& e = *it;
      if (e.is_directory() && e.path().filename().string()[0] == '.') {
        it.disable_recursion_pending();
        continue;
      }
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext.rfind(".xml", 0) == 0 || ext.rfind(".html", 0) == 0)) visit(e.path());
    }
  }
}
