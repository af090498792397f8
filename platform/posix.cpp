// The platform layer on POSIX systems.
#include "platform/platform.h"
#include "platform/utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace platform {

namespace {

// Closes the descriptor that `handle` holds, if any, and marks it closed.
void CloseDescriptor(std::intptr_t& handle) {
  if (handle >= 0) close(static_cast<int>(handle));
  handle = -1;
}

// What tells a directory apart from all others.
DirIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

bool GetCurrentDir(std::string& path) {
  // getcwd with a null buffer allocates what the path needs, also beyond
  // PATH_MAX (the C library then climbs the tree itself).
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  if (!cwd) return false;
  path = cwd.get();
  return true;
}

bool ChangeDir(const std::string& path) {
  if (chdir(path.c_str()) == 0) return true;
  if (errno != ENAMETOOLONG) return false;
  // Too long for one call: go there a piece at a time, each piece ending at
  // a "/" and short enough for the kernel.
  std::size_t start = 0;
  if (path[0] == '/') {
    if (chdir("/") != 0) return false;
    start = 1;
  }
  constexpr std::size_t kPiece = 2048;
  while (start < path.size()) {
    std::size_t end = path.size();
    if (end - start > kPiece) {
      end = path.rfind('/', start + kPiece);
      if (end == std::string::npos || end < start) return false;  // one name over the limit
    }
    const std::string piece = path.substr(start, end - start);
    if (!piece.empty() && chdir(piece.c_str()) != 0) return false;
    start = end + 1;
  }
  return true;
}

bool GetCurrentDirIdentity(DirIdentity& id) {
  struct stat st;
  if (stat(".", &st) != 0) return false;
  id = IdentityOf(st);
  return true;
}

bool HeldDir::Hold() {
  Release();
  // O_PATH asks for no permission on the directory itself; fchdir accepts it.
#ifdef O_PATH
  const int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool HeldDir::Return() const { return handle_ >= 0 && fchdir(static_cast<int>(handle_)) == 0; }

void HeldDir::Release() { CloseDescriptor(handle_); }

namespace {

DirStatus StatusOf(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM ? DirStatus::kNoResources : DirStatus::kRefused;
}

}  // namespace

DirStatus OpenedDir::Open(const std::string& name) {
  Release();
  const char* const path = name.c_str();
  constexpr int kListable = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // Not following a link first: what opens then is the directory of that
  // name. A link (or by now no directory at all) fails with ENOTDIR or
  // ELOOP, and is opened again, followed.
  int fd = open(path, kListable | O_NOFOLLOW);
  throughLink_ = fd < 0 && (errno == ENOTDIR || errno == ELOOP);
  if (throughLink_) fd = open(path, kListable);
  listable_ = fd >= 0;
#ifdef O_PATH
  // A directory that may be searched but not read is entered all the same
  // (and then not listed); O_PATH asks for no permission on it, and fchdir
  // then checks the search permission.
  if (fd < 0 && errno == EACCES) fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC | (throughLink_ ? 0 : O_NOFOLLOW));
#endif
  if (fd < 0) return StatusOf(errno);
  handle_ = fd;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    Release();
    return StatusOf(error);
  }
  id_ = IdentityOf(st);
  return DirStatus::kOk;
}

bool OpenedDir::Enter() { return handle_ >= 0 && fchdir(static_cast<int>(handle_)) == 0; }

DirStatus OpenedDir::List(std::vector<DirEntry>& entries) {
  entries.clear();
  if (!listable_) return DirStatus::kRefused;
  struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
  };
  // The listing takes the descriptor over and closes it.
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(static_cast<int>(handle_)));
  if (!dir) return StatusOf(errno);
  handle_ = -1;
  const int fd = dirfd(dir.get());
  try {
    while (const dirent* e = readdir(dir.get())) {
      const char* name = e->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
#ifdef _DIRENT_HAVE_D_TYPE
      unsigned char type = e->d_type;
#else
      unsigned char type = DT_UNKNOWN;
#endif
      // The type the listing gives is enough, but for a link, which is
      // followed (a broken one is neither a directory nor a file to read),
      // and where the file system does not tell.
      struct stat st;
      if (type == DT_LNK || type == DT_UNKNOWN) {
        type = fstatat(fd, name, &st, 0) != 0 ? DT_UNKNOWN
               : S_ISDIR(st.st_mode)          ? DT_DIR
               : S_ISREG(st.st_mode)          ? DT_REG
                                              : DT_UNKNOWN;
      }
      entries.push_back({name, type == DT_DIR, type == DT_REG});
    }
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
      return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
  } catch (const std::bad_alloc&) {
    entries.clear();
    entries.shrink_to_fit();
    return DirStatus::kNoResources;
  }
  return DirStatus::kOk;
}

void OpenedDir::Release() { CloseDescriptor(handle_); }

void InputFile::Close() { CloseDescriptor(handle_); }

bool InputFile::Open(const char* path) {
  Close();
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  // O_NONBLOCK stays: it has no effect on reading a regular file.
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool InputFile::Read(void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (got < count) {
    // One read call moves at most about 2 GiB on Linux; loop for the rest.
    const std::size_t chunk = std::min<std::size_t>(count - got, std::size_t{1} << 30);
    const ssize_t n = read(static_cast<int>(handle_), out + got, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;  // the file shrank since its size was taken
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::FILE* CreateTextFile(const char* name) {
  // O_NOFOLLOW: a link fails, so nothing is written through it and a
  // dangling one creates no target. O_NONBLOCK: a FIFO fails at once when
  // nothing reads it, instead of waiting; it has no effect on a regular file.
  const int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return nullptr;
  // Only a regular file is emptied and written: not a FIFO that has a
  // reader, nor a device.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* const file = fdopen(fd, "w");
  if (!file) close(fd);
  return file;
}

void AdviseLargeBuffer(void* p, std::size_t size) {
#ifdef MADV_HUGEPAGE
  // Transparent huge pages of 2 MiB, which the system gives to the whole
  // ones inside the buffer. The advice covers every page the buffer touches:
  // advice on a part of a mapping splits it, and realloc cannot grow a split
  // mapping by remapping it, so it would copy.
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (size < 2 * kHuge) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + size + page - 1) & ~(page - 1);
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)size;
#endif
}

// The 8-bit encoding here is UTF-8, always.
std::ptrdiff_t ConvertFrom8Bit(const unsigned char* bytes, std::size_t count, char16_t* out) {
  return DecodeUtf8(bytes, count, out);
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool InForeground(std::FILE* stream) {
  const pid_t group = tcgetpgrp(fileno(stream));
  return group < 0 || group == getpgrp();
}

int TerminalColumns(std::FILE* stream) {
  winsize size;
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// The status is 8 bits wide here: a total of 256 would read as success.
int ExitStatus(int total) {
  if (total < 0) return 255;
  return total > 254 ? 254 : total;
}

}  // namespace platform
