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
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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

// Whether `path` names a directory, following links.
bool IsDirectory(const std::string& path);

// What tells two directories apart, also one from another that came to
// have its number after it was removed (a file system reuses numbers at
// once): on POSIX the device and inode, and in `instance` a digest of the
// file handle (which holds the inode's generation on ext4, XFS, Btrfs) and
// of the birth time, each where the system gives it; on Windows the volume
// serial number and the 128-bit file id (the 64-bit file index, which
// holds a reuse count on NTFS, where there is none). Used to walk each
// directory once, and to check that a way back up led where it should.
struct DirIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t instance = 0;
  bool operator==(const DirIdentity&) const = default;
};
bool GetCurrentDirIdentity(DirIdentity& id);

// How an attempt on a directory ended. A lack of resources (too many open
// files, too little memory) and a listing that broke off (an input/output
// error, a file system gone stale or disconnected) are told apart from a
// refusal: a directory left unchecked for them must not pass for one that
// may not be entered, nor a listing cut short for a whole one.
enum class DirStatus { kOk, kRefused, kNoResources, kFailed };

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
  friend class InputFile;  // opens the files of the directory held
  std::intptr_t handle_ = -1;
  std::string path_;
};

struct DirEntry {
  std::string name;    // 8-bit name as the system gives it
  bool isDirectory;    // links are followed; a broken link is not a directory
  bool isRegularFile;  // links are followed; a FIFO, a device, a socket or a
                       // broken link is neither a directory nor a regular file
  bool isLink = false;  // the name was a symbolic link (never on Windows)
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
  // the directory. kRefused when it may not be listed; after kNoResources
  // or kFailed (the listing broke off) `entries` is empty.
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

// How an open ended: a lack of resources (too many open files, memory) is
// told apart, as it may pass once other files are closed.
enum class OpenStatus { kOk, kRefused, kNoResources };

// A file opened for reading. Moves, never copies; closes on destruction.
class InputFile {
 public:
  InputFile() = default;
  // Moved from the walk, which opens a file, to the worker that reads it.
  InputFile(InputFile&& other) noexcept
      : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}
  InputFile& operator=(InputFile&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, -1);
      size_ = other.size_;
    }
    return *this;
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { Close(); }

  // Opens a regular file without ever blocking (a FIFO or a device is
  // refused) and learns its size.
  bool Open(const char* path);
  // The first half of Open, for a directory entry `name` of the directory
  // `dir` holds (null: of the current directory), from any thread: opens it
  // without ever blocking or taking a controlling terminal and learns
  // nothing yet. Unless `followLink` (the listing gave the name as a link),
  // a link put in its place meanwhile is refused.
  OpenStatus OpenEntry(const char* name, bool followLink, const HeldDir* dir = nullptr);
  bool IsOpen() const { return handle_ != -1; }
  // The second half: learns the size; false, and closed, unless it is a
  // regular file.
  bool Examine();
  std::uint64_t Size() const { return size_; }
  // Reads again from the start.
  bool Rewind();
  // Reads up to `count` bytes into `buffer`; returns how many were read
  // (fewer when the file shrank). False on a read error.
  bool Read(void* buffer, std::size_t count, std::size_t& got);
  void Close();

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t size_ = 0;
};

// Why CreateTextFile gave no file: the file is in use by another process
// that created it so (another run), or anything else.
enum class CreateStatus { kOk, kInUse, kRefused };

// Creates or empties the text file `name` for writing, and holds it for
// this process alone until it is closed: another process creating it so
// meanwhile gets kInUse, and nothing of this one's is emptied or mixed
// (POSIX: an exclusive lock, taken without waiting before the file is
// emptied; Windows: no write sharing). Line ends are the system's. Null
// unless `name` is, or becomes, a regular file of one name: it is never a
// link (nothing is written through it, no target is created), a FIFO or a
// device makes it fail at once instead of waiting or writing there, and a
// file with other names (a hard link) is not written through either: its
// name is removed and a new file made in its place, so that what its other
// names hold stays as it was.
std::FILE* CreateTextFile(const char* name, CreateStatus& status);

// ---- Memory --------------------------------------------------------------

// Has memory that the program frees go where any thread can take it again,
// and large blocks (file buffers) back to the system at once: so the
// memory and the address space of a run follow what its threads hold, not
// how many threads there are, and a file read alone finds what the others
// held. For a program that reads files in several threads; call before it
// starts any. (glibc: one arena for every thread, and a fixed threshold
// for blocks that are mapped and unmapped; elsewhere nothing.)
void ShareFreedMemory();

// Gives the memory that the program freed back to the system where it can
// (glibc keeps the free end of its heap, and what small blocks leave free).
void ReturnFreedMemory();

// The limit on this process's address space in bytes (RLIMIT_AS); 0 for none.
std::uint64_t AddressSpaceLimit();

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

// What ConvertEncoding made of a file's bytes.
struct Converted {
  bool known = false;          // the system knows the encoding by that name
  bool full = false;           // the room ran out before the bytes did
  std::size_t units = 0;       // units written
  std::size_t bytesRead = 0;   // bytes converted: fewer than given where a sequence is not valid in it
};

// Converts `count` bytes in the encoding named `encoding` (as an XML
// declaration names it, in any case) into UTF-16 units, in the host's byte
// order, at `out`, which has room for `room` units. A unit a byte is room
// enough for nearly every encoding; the few that make more of a byte (Tamil
// TSCII: up to four) set `full`, and the caller gives more room. POSIX:
// iconv; Windows: MultiByteToWideChar with the code page of the name.
Converted ConvertEncoding(std::string_view encoding, const unsigned char* bytes, std::size_t count, char16_t* out,
                          std::size_t room);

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

// Whether the terminal `stream` shows the colours of ANSI escape
// sequences. On Windows this turns them on in the console where it can
// (Windows 10 and later); an older console takes none.
bool TerminalTakesColour(std::FILE* stream);

// UTF-8 text in the encoding of the terminal: the console's output code page
// on Windows, where a character it cannot hold is "?"; as it is elsewhere.
std::string ToTerminalText(std::string_view utf8);

// ---- Threads ---------------------------------------------------------------

// The CPUs this process may run on: those of its affinity mask, fewer where
// a CPU quota of its control group allows less (cgroup v2 cpu.max, v1
// cpu.cfs_quota_us over cpu.cfs_period_us, rounded up). At least 1.
int UsableCpus();

// A thread with a stack of `stackBytes` (the code it runs must not need
// more), joined on destruction. Its stack goes back to the system when it
// is joined (the C library would keep it for the next thread), so that a
// process under an address-space limit has that space again. Moves, never
// copies.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept
      : handle_(other.handle_),
        started_(std::exchange(other.started_, false)),
        body_(std::move(other.body_)),
        stack_(std::exchange(other.stack_, nullptr)),
        stackSize_(other.stackSize_) {}
  Thread& operator=(Thread&&) = delete;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { Join(); }

  // Runs `body` on a new thread. False when the system will not start one
  // (threads, memory or address space short); `body` is then not run.
  bool Start(std::function<void()> body, std::size_t stackBytes);
  // Waits for the thread to end; nothing when none was started.
  void Join();

 private:
  std::uintptr_t handle_ = 0;
  bool started_ = false;
  std::unique_ptr<std::function<void()>> body_;  // where the thread finds it
  void* stack_ = nullptr;                         // the stack this object mapped, if any
  std::size_t stackSize_ = 0;
};

// ---- Process ---------------------------------------------------------------

// The process exit status that reports `total` failures (-1: no report file).
int ExitStatus(int total);

// Makes a write beyond the file size limit (ulimit -f) fail as a write error
// instead of killing the process (POSIX: SIGXFSZ ignored; nothing on Windows).
void FileSizeLimitFailsWrites();

// Whether the name `name` still leads to the file `file` is open on (the
// same device and inode; on Windows the same volume and file id): false
// once it was removed, renamed, or replaced by another file.
bool StillNamed(const char* name, std::FILE* file);

// ---- Whole files and code pages -------------------------------------------
// For programs that read a file whole and convert its names (xmlsweep-report
// reading a report); the walk and the reader do not use these.

enum class WholeFileStatus {
  kRead,
  kMissing,         // no such file
  kRefused,         // it exists but cannot be opened
  kNotRegularFile,  // a directory, a FIFO, a socket or a device
  kReadError,
};

// Reads the regular file `path` (a link is followed) whole into `bytes`. It is
// opened as the walk opens a file: without waiting and without becoming a
// controlling terminal, and anything but a regular file is refused before a
// byte is read, so a FIFO or /dev/zero neither hangs nor fills memory.
WholeFileStatus ReadWholeFile(const char* path, std::string& bytes);

// The code page that stands for the system's ANSI code page (Windows).
inline constexpr unsigned kAnsiCodePage = 0;

// Whether ConvertToUtf8 knows the code page `codePage`: on Windows each code
// page the system has, kAnsiCodePage too; elsewhere 1252 (Windows Western),
// 28591 (ISO 8859-1) and 65001 (UTF-8).
bool HasCodePage(unsigned codePage);

// Appends the text `bytes` in the code page `codePage` to `utf8` as UTF-8.
// UTF-8 (65001) is taken as it is. False when the code page is unknown or
// the system refuses the conversion.
bool ConvertToUtf8(unsigned codePage, std::string_view bytes, std::string& utf8);

}  // namespace platform
