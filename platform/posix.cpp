// The platform layer on POSIX systems.
#include "platform/platform.h"
#include "platform/utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace platform {

namespace {

// Closes the descriptor that `handle` holds, if any, and marks it closed.
void CloseDescriptor(std::intptr_t& handle) {
  if (handle >= 0) close(static_cast<int>(handle));
  handle = -1;
}

// Adds `size` bytes at `p` to the FNV-1a digest `h`.
std::uint64_t Digest(std::uint64_t h, const void* p, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001B3u;
  return h;
}

// The identity of `path` relative to the directory `dirFd` (with `flags`
// AT_EMPTY_PATH and "", of `dirFd` itself), links not followed. A removed
// directory's inode number may be given to the next one made at once, so
// device and inode are not enough: the file handle holds the inode's
// generation (new with each use of the number) where the file system
// exports one, and the birth time tells them apart where they were made a
// clock tick apart (the file system's clock ticks every few milliseconds).
// Each counts only where the system gives it, which it does alike for
// every way of asking about one directory.
bool IdentityAt(int dirFd, const char* path, int flags, DirIdentity& id) {
  std::uint64_t instance = 0xCBF29CE484222325u;  // FNV-1a's start
  bool known = false;
#ifdef STATX_BTIME
  struct statx stx;
  if (statx(dirFd, path, flags | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &stx) == 0) {
    id.volume = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    id.index = stx.stx_ino;
    if (stx.stx_mask & STATX_BTIME) {
      instance = Digest(instance, &stx.stx_btime.tv_sec, sizeof stx.stx_btime.tv_sec);
      instance = Digest(instance, &stx.stx_btime.tv_nsec, sizeof stx.stx_btime.tv_nsec);
    }
    known = true;
  } else if (errno != ENOSYS && errno != EPERM) {  // else no statx: a kernel before 4.11, or a filter
    return false;
  }
#endif
  if (!known) {
    struct stat st;
    if (fstatat(dirFd, path, &st, flags | AT_SYMLINK_NOFOLLOW) != 0) return false;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
  }
#ifdef MAX_HANDLE_SZ
  alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ];
  auto* const handle = reinterpret_cast<file_handle*>(buffer);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mountId;
  if (name_to_handle_at(dirFd, path, handle, &mountId, flags) == 0) {
    instance = Digest(instance, &handle->handle_type, sizeof handle->handle_type);
    instance = Digest(instance, handle->f_handle, handle->handle_bytes);
  }
#endif
  id.instance = instance;
  return true;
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

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool GetCurrentDirIdentity(DirIdentity& id) { return IdentityAt(AT_FDCWD, ".", 0, id); }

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
  if (!IdentityAt(fd, "", AT_EMPTY_PATH, id_)) {
    const int error = errno;
    Release();
    return StatusOf(error);
  }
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
    // readdir's null is the end only while errno stays 0: after an error
    // (EIO, ESTALE, ENOTCONN, ENOMEM) what was read is a part that cannot
    // pass for the whole listing.
    for (;;) {
      errno = 0;
      const dirent* const e = readdir(dir.get());
      if (!e) {
        if (errno == 0) break;
        const DirStatus status = errno == ENOMEM ? DirStatus::kNoResources : DirStatus::kFailed;
        entries.clear();
        entries.shrink_to_fit();
        return status;
      }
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
      bool link = type == DT_LNK;
      if (type == DT_UNKNOWN) link = fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      if (type == DT_LNK || type == DT_UNKNOWN) {
        type = fstatat(fd, name, &st, 0) != 0 ? DT_UNKNOWN
               : S_ISDIR(st.st_mode)          ? DT_DIR
               : S_ISREG(st.st_mode)          ? DT_REG
                                              : DT_UNKNOWN;
      }
      entries.push_back({name, type == DT_DIR, type == DT_REG, link});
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

bool InputFile::Open(const char* path) { return OpenEntry(path, true) == OpenStatus::kOk && Examine(); }

OpenStatus InputFile::OpenEntry(const char* name, bool followLink, const HeldDir* dir) {
  Close();
  // O_NONBLOCK: opening a FIFO must not wait for a writer; Examine refuses
  // it. O_NOFOLLOW: a link put where the listing saw a file fails (ELOOP),
  // so that nothing is opened through it (a FIFO, a device). The held
  // directory's O_PATH descriptor serves as the directory the name is
  // looked up in, with the search permission checked as for the current one.
  const int at = dir ? static_cast<int>(dir->handle_) : AT_FDCWD;
  const int fd = openat(at, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return errno == EMFILE || errno == ENFILE || errno == ENOMEM ? OpenStatus::kNoResources : OpenStatus::kRefused;
  handle_ = fd;
  size_ = 0;
  return OpenStatus::kOk;
}

bool InputFile::Examine() {
  struct stat st;
  if (handle_ < 0 || fstat(static_cast<int>(handle_), &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  // O_NONBLOCK stays: it has no effect on reading a regular file.
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool InputFile::Rewind() { return handle_ >= 0 && lseek(static_cast<int>(handle_), 0, SEEK_SET) == 0; }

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

std::FILE* CreateTextFile(const char* name, CreateStatus& status) {
  status = CreateStatus::kRefused;
  // Each round opens what the name leads to; a round ends early when the
  // name changed meanwhile, or after removing a hard link's name. A few
  // rounds are plenty unless someone keeps changing the name.
  for (int round = 0; round < 8; ++round) {
    // O_NOFOLLOW: a link fails, so nothing is written through it and a
    // dangling one creates no target. O_NONBLOCK: a FIFO fails at once when
    // nothing reads it, instead of waiting; it has no effect on a regular file.
    const int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    // Only a regular file is emptied and written: not a FIFO that has a
    // reader, nor a device.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return nullptr;
    }
    // Locked before anything is emptied: a run holding it loses nothing.
    // A file system without locks is written all the same.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      close(fd);
      status = CreateStatus::kInUse;
      return nullptr;
    }
    // The lock binds the file opened, not the name: another run may have
    // replaced the file under the name meanwhile, and then that one counts.
    struct stat named;
    if (fstatat(AT_FDCWD, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino) {
      close(fd);
      continue;
    }
    // A file of several names: writing it would write what its other names
    // hold (outside the tree, maybe). Its name goes, under the lock, so no
    // other run writes it either; the next round makes a new file.
    if (named.st_nlink > 1) {
      const bool removed = unlink(name) == 0;
      close(fd);
      if (!removed) return nullptr;
      continue;
    }
    if (ftruncate(fd, 0) != 0) {
      close(fd);
      return nullptr;
    }
    std::FILE* const file = fdopen(fd, "w");
    if (!file) {
      close(fd);
      return nullptr;
    }
    status = CreateStatus::kOk;
    return file;
  }
  return nullptr;
}

void ShareFreedMemory() {
#ifdef __GLIBC__
  // Each thread's own arena would keep what that thread freed, and reserve
  // 64 MiB of address space: 300 files of 20 MB peaked at 633 MiB with 64
  // workers, against 22 MiB with one. One arena for all serves each thread
  // from what the others freed. Fixing the thresholds keeps glibc from
  // raising them as large blocks are freed (up to 32 MiB, and keeping twice
  // that free): blocks of 2 MiB and more are mapped and unmapped, and at
  // most 4 MiB are kept free at the top of the heap. Measured on 300 files
  // of 20 MB at 64 jobs: 62 MiB peak (at 32 MiB: 115 MiB, as the buffers
  // growing side by side fragment the heap); on 200 files of 1 MB with one
  // job: 0.03 s of system time, as before (a threshold of 256 KiB mapped
  // every buffer afresh: 0.08 s, and 1.20x the wall time).
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 2 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}

void ReturnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

std::uint64_t AddressSpaceLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(limit.rlim_cur);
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
Converted ConvertEncoding(std::string_view encoding, const unsigned char* bytes, std::size_t count, char16_t* out,
                          std::size_t room) {
  Converted result;
  const std::string name(encoding);
  const iconv_t cd = iconv_open("UTF-16LE", name.c_str());  // the reader's hosts are little-endian
  if (cd == reinterpret_cast<iconv_t>(-1)) return result;
  result.known = true;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));  // iconv's signature; it only reads
  std::size_t inLeft = count;
  char* o = reinterpret_cast<char*>(out);
  std::size_t outLeft = room * sizeof(char16_t);
  // Stops at the first sequence that is not valid (EILSEQ), cut short at
  // the end (EINVAL), or that the room would not take (E2BIG). Then gives
  // what it holds back: a character that a combining mark after it might
  // still have changed (Vietnamese CP1258 and TCVN hold every letter so).
  if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1) && errno == E2BIG) result.full = true;
  if (!result.full && iconv(cd, nullptr, nullptr, &o, &outLeft) == static_cast<std::size_t>(-1) && errno == E2BIG) {
    result.full = true;
  }
  iconv_close(cd);
  result.bytesRead = count - inLeft;
  result.units = (room * sizeof(char16_t) - outLeft) / sizeof(char16_t);
  return result;
}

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

bool TerminalTakesColour(std::FILE*) { return true; }

std::string ToTerminalText(std::string_view utf8) { return std::string(utf8); }

namespace {

// The text of a small file of the system (up to 4 KiB), "" when there is none.
std::string ReadSmallFile(const std::string& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "re"), &std::fclose);
  if (!file) return "";
  char buffer[4096];
  const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
  return std::string(buffer, got);
}

// The CPUs a quota of `quota` per `period` (both in microseconds) allows,
// rounded up; 0 for no quota.
int QuotaCpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

// The smallest CPU quota set on the control group `group` (below the
// hierarchy mounted at `mount`) or on one above it; 0 for none. A group
// the process does not see (a container's own root) is left out.
int GroupQuota(const std::string& mount, std::string group, bool v2) {
  int least = 0;
  for (;;) {
    const std::string dir = mount + (group == "/" ? "" : group);
    int cpus = 0;
    if (v2) {
      long long quota = 0, period = 0;
      if (std::sscanf(ReadSmallFile(dir + "/cpu.max").c_str(), "%lld %lld", &quota, &period) == 2) {
        cpus = QuotaCpus(quota, period);  // "max 100000": no quota, which sscanf does not read
      }
    } else {
      cpus = QuotaCpus(std::atoll(ReadSmallFile(dir + "/cpu.cfs_quota_us").c_str()),  // -1: no quota
                       std::atoll(ReadSmallFile(dir + "/cpu.cfs_period_us").c_str()));
    }
    if (cpus > 0 && (least == 0 || cpus < least)) least = cpus;
    if (group.empty() || group == "/") return least;
    const std::size_t slash = group.rfind('/');
    group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
  }
}

// The CPU quota of the process's control groups, as CPUs; 0 for none.
// /proc/self/cgroup has a line "0::PATH" for cgroup v2 and lines
// "N:CONTROLLERS:PATH" for v1, where the controller "cpu" sets the quota.
int CgroupCpus() {
  const std::string self = ReadSmallFile("/proc/self/cgroup");
  int least = 0;
  const auto consider = [&least](int cpus) {
    if (cpus > 0 && (least == 0 || cpus < least)) least = cpus;
  };
  std::size_t start = 0;
  while (start < self.size()) {
    std::size_t end = self.find('\n', start);
    if (end == std::string::npos) end = self.size();
    const std::string line = self.substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    bool cpu = false;  // "cpu" among the comma-separated controllers
    for (std::size_t at = 0; at <= controllers.size();) {
      const std::size_t comma = std::min(controllers.find(',', at), controllers.size());
      cpu = cpu || controllers.substr(at, comma - at) == "cpu";
      at = comma + 1;
    }
    if (controllers.empty()) {
      consider(GroupQuota("/sys/fs/cgroup", group, true));
    } else if (cpu) {
      for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
        consider(GroupQuota(mount, group, false));
      }
    }
  }
  return least;
}

void* RunThread(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

int UsableCpus() {
  long cpus = 0;
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
#endif
  if (cpus <= 0) cpus = sysconf(_SC_NPROCESSORS_ONLN);
  const int quota = CgroupCpus();
  if (quota > 0 && quota < cpus) cpus = quota;
  return cpus > 0 ? static_cast<int>(std::min<long>(cpus, 1 << 20)) : 1;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XMLSWEEP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define XMLSWEEP_SANITIZED 1
#endif
#endif

bool Thread::Start(std::function<void()> body, std::size_t stackBytes) {
  Join();
  stackBytes = std::max(stackBytes, static_cast<std::size_t>(PTHREAD_STACK_MIN));
  body_ = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
#ifdef XMLSWEEP_SANITIZED
  // Their frames are larger, and they watch the stacks the library makes.
  pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackBytes, std::size_t{8} << 20));
#else
  // The stack and, below it, one page that nothing may touch: running off
  // the stack faults there instead of writing into another mapping.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  stackSize_ = (stackBytes + page - 1) / page * page + page;
  void* const stack = mmap(nullptr, stackSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED || mprotect(stack, page, PROT_NONE) != 0 ||
      pthread_attr_setstack(&attributes, static_cast<char*>(stack) + page, stackSize_ - page) != 0) {
    if (stack != MAP_FAILED) munmap(stack, stackSize_);
    pthread_attr_destroy(&attributes);
    body_.reset();
    return false;
  }
  stack_ = stack;
#endif
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, RunThread, body_.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    if (stack_) munmap(std::exchange(stack_, nullptr), stackSize_);
    body_.reset();
    return false;
  }
  static_assert(sizeof thread <= sizeof handle_);
  std::memcpy(&handle_, &thread, sizeof thread);
  started_ = true;
  return true;
}

void Thread::Join() {
  if (!started_) return;
  pthread_t thread;
  std::memcpy(&thread, &handle_, sizeof thread);
  pthread_join(thread, nullptr);
  started_ = false;
  body_.reset();
  if (stack_) munmap(std::exchange(stack_, nullptr), stackSize_);
}

// The status is 8 bits wide here: a total of 256 would read as success.
int ExitStatus(int total) {
  if (total < 0) return 255;
  return total > 254 ? 254 : total;
}

void FileSizeLimitFailsWrites() { signal(SIGXFSZ, SIG_IGN); }

bool StillNamed(const char* name, std::FILE* file) {
  struct stat opened;
  struct stat named;
  return fstat(fileno(file), &opened) == 0 && fstatat(AT_FDCWD, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// ---- Whole files and code pages -------------------------------------------

WholeFileStatus ReadWholeFile(const char* path, std::string& bytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; O_NOCTTY: a
  // terminal must not become this process's. Both are refused below.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? WholeFileStatus::kMissing : WholeFileStatus::kRefused;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return WholeFileStatus::kNotRegularFile;
  }
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return WholeFileStatus::kReadError;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return WholeFileStatus::kRead;
}

namespace {

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined are the
// C1 controls of the same value, as Windows converts them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

void AppendUtf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool HasCodePage(unsigned codePage) { return codePage == 1252 || codePage == 28591 || codePage == 65001; }

bool ConvertToUtf8(unsigned codePage, std::string_view bytes, std::string& utf8) {
  if (!HasCodePage(codePage)) return false;
  if (codePage == 65001) {
    utf8 += bytes;
    return true;
  }
  utf8.reserve(utf8.size() + bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII is the same in every one of these code pages: a run at once.
    std::size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    utf8.append(bytes.data() + i, run - i);
    if (run == bytes.size()) break;
    const auto c = static_cast<unsigned char>(bytes[run]);
    AppendUtf8(utf8, codePage == 1252 && c < 0xA0 ? kWindows1252High[c - 0x80] : char16_t{c});
    i = run + 1;
  }
  return true;
}

}  // namespace platform
