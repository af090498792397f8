// The floor for the benchmark: walks the current directory as xmlsweep does,
// reads every *.xml and *.html file whole into a freshly allocated buffer and
// looks at every byte once. Nothing can check a tree faster than this.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

unsigned long long bytesSeen = 0;
std::uint64_t checksum = 0;

void ScanFile(int dirFd, const char* name) {
  const int fd = openat(dirFd, name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const auto size = static_cast<std::size_t>(st.st_size);
    auto* buffer = static_cast<char*>(std::malloc(size + 1));
    if (buffer) {
      std::size_t got = 0;
      while (got < size) {
        const ssize_t n = read(fd, buffer + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      buffer[got] = 0;
      // One pass over every byte: fold them into a checksum, eight at a time,
      // which costs the same whatever the bytes are (memchr for a zero byte,
      // as before, returned at every other byte of UTF-16 text).
      std::uint64_t sum = 0;
      std::size_t i = 0;
      for (; i + 8 <= got; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, buffer + i, 8);
        sum ^= word;
      }
      for (; i < got; ++i) sum ^= static_cast<unsigned char>(buffer[i]);
      checksum ^= sum;
      bytesSeen += got;
      std::free(buffer);
    }
  }
  close(fd);
}

void Walk(int dirFd) {
  DIR* dir = fdopendir(dirFd);
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (name[0] == '.') continue;
    if (e->d_type == DT_DIR) {
      const int sub = openat(dirFd, name, O_RDONLY | O_DIRECTORY);
      if (sub >= 0) Walk(sub);
      continue;
    }
    const char* dot = std::strrchr(name, '.');
    if (dot && (std::strncmp(dot, ".xml", 4) == 0 || std::strncmp(dot, ".html", 5) == 0)) ScanFile(dirFd, name);
  }
  closedir(dir);
}

}  // namespace

int main() {
  Walk(open(".", O_RDONLY | O_DIRECTORY));
  std::printf("%llu bytes, checksum %016llx\n", bytesSeen, static_cast<unsigned long long>(checksum));
  return 0;
}
