// The operating system as the reader and the walk see it. Everything that
// differs between systems (directories, files, the 8-bit encoding, the
// terminal, the exit status) is behind these functions; one source file implements them per
// system (posix.cpp here).
//
// None of these functions prints. Failure is a false or empty result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// ---- Directories -------------------------------------------------------

// The absolute path of the current directory, of any length. On failure
// `path` is left as it was.
bool GetCurrentDir(std::string& path);

// Changes the current directory; `path` may be relative and of any length.
bool ChangeDir(const std::string& path);

// What GetCurrentDir and AppendToPath put between the names of a path.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Appends the entry `name` to the path of its directory `dir`, with the
// system's separator between them unless `dir` ends with one (a root) or is
// empty (a path that could not be learnt).
inline void AppendToPath(std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() != kPathSeparator) dir += kPathSeparator;
  dir += name;
}

// What tells two directories apart (device and inode on POSIX, volume serial
// number and file index on Windows). Used to walk each directory once, and
// to check that a way back up led where it should.
struct DirIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const DirIdentity&) const = default;
};
bool GetCurrentDirIdentity(DirIdentity& id);

// How an attempt on a directory ended. A lack of resources (too many open
// files, too little memory) is told apart from a refusal: a directory left
// unchecked for it must not pass for one that may not be entered.
enum class DirStatus { kOk, kRefused, kNoResources };

// A directory held so that the process can change back into it later
// without its path, which may lead through a directory it may not search
// (on POSIX an open descriptor; where the system has no such thing, the
// path). Moves, never copies; lets go on destruction.
class HeldDir {
 public:
  HeldDir() = default;
  HeldDir(HeldDir&& other) noexcept
      : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}
  HeldDir& operator=(HeldDir&& other) noexcept {
    if (this != &other) {
      Release();
      handle_ = std::exchange(other.handle_, -1);
      path_ = std::move(other.path_);
    }
    return *this;
  }
  HeldDir(const HeldDir&) = delete;
  HeldDir& operator=(const HeldDir&) = delete;
  ~HeldDir() { Release(); }

  // Holds the current directory. False when it cannot (too many open files).
  bool Hold();
  bool IsHeld() const { return handle_ != -1; }
  // Makes the held directory the current one. False when none is held or
  // the system refuses.
  bool Return() const;
  void Release();

 private:
  std::intptr_t handle_ = -1;
  std::string path_;
};

struct DirEntry {
  std::string name;    // 8-bit name as the system gives it
  bool isDirectory;    // links are followed; a broken link is not a directory
  bool isRegularFile;  // links are followed; a FIFO, a device, a socket or a
                       // broken link is neither a directory nor a regular file
};

// A subdirectory opened before it is entered, so that what it is (its
// identity, whether its name was a link) is learnt from the directory itself
// and the walk then enters exactly that one, whatever its name leads to
// meanwhile. Lets go on destruction.
class OpenedDir {
 public:
  OpenedDir() = default;
  OpenedDir(const OpenedDir&) = delete;
  OpenedDir& operator=(const OpenedDir&) = delete;
  ~OpenedDir() { Release(); }

  // Opens the directory `name` (relative to the current directory, or
  // absolute), following a link.
  DirStatus Open(const std::string& name);
  const DirIdentity& Identity() const { return id_; }
  // Whether `name` was a link when it was opened: ".." out of the directory
  // then leads to the parent of the link's target, not back. (Never on
  // Windows, where ".." goes back by the text of the path.)
  bool ThroughLink() const { return throughLink_; }
  // Makes it the current directory. False when it may not be entered.
  bool Enter();
  // Every entry of it but "." and "..", in the order the walk visits them
  // (on POSIX sorted by name in byte order); call after Enter. Lets go of
  // the directory. kRefused when it may not be listed.
  DirStatus List(std::vector<DirEntry>& entries);
  void Release();

 private:
  std::intptr_t handle_ = -1;
  std::string name_;  // the way in where a handle cannot be entered (Windows)
  DirIdentity id_;
  bool throughLink_ = false;
  bool listable_ = false;
};

// ---- Files ---------------------------------------------------------------

// A file opened for reading. Neither copies nor moves; closes on destruction.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { Close(); }

  // Opens a regular file without ever blocking (a FIFO or a device is
  // refused) and learns its size.
  bool Open(const char* path);
  std::uint64_t Size() const { return size_; }
  // Reads up to `count` bytes into `buffer`; returns how many were read
  // (fewer when the file shrank). False on a read error.
  bool Read(void* buffer, std::size_t count, std::size_t& got);
  void Close();

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t size_ = 0;
};

// Creates or empties the text file `name` for writing; line ends are the
// system's. Null unless `name` is, or becomes, a regular file: it is never a
// link (nothing is written through it, no target is created), and a FIFO or
// a device makes it fail at once instead of waiting or writing there.
std::FILE* CreateTextFile(const char* name);

// ---- Memory --------------------------------------------------------------

// A hint that the large buffer [p, p + size) is about to be filled and read
// whole: the system may back it with large pages, which saves most of the
// page faults of a fresh buffer. Does nothing for small buffers.
void AdviseLargeBuffer(void* p, std::size_t size);

// ---- Text ----------------------------------------------------------------

// Whether the system's 8-bit text is UTF-8 (POSIX systems here): the reader
// then reads a file's own bytes. Otherwise (Windows' code pages) 8-bit text
// is converted with ConvertFrom8Bit first.
#ifdef _WIN32
inline constexpr bool kEightBitIsUtf8 = false;
#else
inline constexpr bool kEightBitIsUtf8 = true;
#endif

// Converts `count` bytes of text in the system's 8-bit encoding into 16-bit
// units. `out` has room for `count` units, which is always enough. Returns the
// number of units written, or -1 when the system refuses the conversion.
std::ptrdiff_t ConvertFrom8Bit(const unsigned char* bytes, std::size_t count, char16_t* out);

// ---- Terminal --------------------------------------------------------------

// Whether `stream` (standard output or standard error) is a terminal: a tty
// on POSIX, a console on Windows. A pipe, a file or the null device is not.
bool IsTerminal(std::FILE* stream);

// Whether this process is in the foreground of the terminal `stream` is,
// so that what it writes there neither stops it (job control's SIGTTOU)
// nor mixes with what the shell writes. True for a stream that is no
// terminal or one that is not the process's controlling terminal, and on
// Windows.
bool InForeground(std::FILE* stream);

// The width in columns of the terminal `stream` is (of its window, on
// Windows); 0 when it is none or does not tell.
int TerminalColumns(std::FILE* stream);

// ---- Process ---------------------------------------------------------------

// The process exit status that reports `total` failures (-1: no report file).
int ExitStatus(int total);

}  // namespace platform
