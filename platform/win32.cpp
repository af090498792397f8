// The platform layer on Windows: the ANSI ("A") functions of the Win32 API,
// the C runtime's fopen, and the system's ANSI code page; directories are
// listed wide and their names narrowed without best fits.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

std::FILE* AsFile(std::intptr_t handle) { return reinterpret_cast<std::FILE*>(handle); }

HANDLE HandleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// What tells the directory open as `h` apart from all others, also from one
// that came to have its number after it was removed: the volume serial
// number and the 128-bit file id (ReFS's ids need all of it); where the
// system gives none, the 64-bit file index of `info`, which on NTFS holds
// a count of the reuses of its number.
DirIdentity IdentityOf(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info) {
  FILE_ID_INFO idInfo;
  if (GetFileInformationByHandleEx(h, FileIdInfo, &idInfo, sizeof idInfo)) {
    DirIdentity id;
    id.volume = idInfo.VolumeSerialNumber;
    static_assert(sizeof idInfo.FileId.Identifier == sizeof id.index + sizeof id.instance);
    std::memcpy(&id.index, idInfo.FileId.Identifier, sizeof id.index);
    std::memcpy(&id.instance, idInfo.FileId.Identifier + sizeof id.index, sizeof id.instance);
    return id;
  }
  return {info.dwVolumeSerialNumber, static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow, 0};
}

}  // namespace

// GetCurrentDirectoryA tells the size it needs (terminator included) when the
// buffer is too small; ask again with that size until the path fits.
bool GetCurrentDir(std::string& path) {
  std::string buffer;
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  while (size != 0) {
    buffer.resize(size);
    const DWORD got = GetCurrentDirectoryA(size, buffer.data());
    if (got == 0) break;
    if (got < size) {
      buffer.resize(got);
      path = std::move(buffer);
      return true;
    }
    size = got;
  }
  return false;
}

// The directory is opened only to ask for its identity (backup semantics is
// what lets CreateFile open a directory at all).
bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool GetCurrentDirIdentity(DirIdentity& id) {
  const HANDLE dir = CreateFileA(".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(dir, &info) != 0;
  if (ok) id = IdentityOf(dir, info);
  CloseHandle(dir);
  return ok;
}

namespace {

// Changes to `path`, and stays there only when its path can be read back
// afterwards and, with `expected`, when it is that directory; else goes back
// to where it was. The walk restores every directory by its path, and the
// ANSI functions cannot return a path longer than the system's limit (under
// Wine, SetCurrentDirectoryA goes deeper than GetCurrentDirectoryA can
// report).
bool ChangeDirChecked(const std::string& path, const DirIdentity* expected) {
  std::string before;
  const bool haveBefore = GetCurrentDir(before);
  if (!SetCurrentDirectoryA(path.c_str())) return false;
  std::string after;
  DirIdentity now;
  if (GetCurrentDir(after) && (!expected || (GetCurrentDirIdentity(now) && now == *expected))) return true;
  if (haveBefore) SetCurrentDirectoryA(before.c_str());
  return false;
}

}  // namespace

bool ChangeDir(const std::string& path) { return ChangeDirChecked(path, nullptr); }

// Windows cannot change into an open directory handle; the path it is. The
// walk needs it only after a link, as ".." there goes back by the text of
// the path anyway.
bool HeldDir::Hold() {
  Release();
  if (!GetCurrentDir(path_)) return false;
  handle_ = 0;
  return true;
}

bool HeldDir::Return() const { return handle_ != -1 && ChangeDir(path_); }

void HeldDir::Release() {
  handle_ = -1;
  path_.clear();
}

namespace {

DirStatus StatusOf(DWORD error) {
  switch (error) {
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return DirStatus::kNoResources;
    default:
      return DirStatus::kRefused;
  }
}

}  // namespace

// Opened for traversal without FILE_SHARE_DELETE: while the walk holds it,
// the directory cannot be renamed or removed, so its name leads to it until
// the walk has entered it. ".." goes back by the text of the path here, out
// of a link too, so whether the name was a link makes no difference.
DirStatus OpenedDir::Open(const std::string& name) {
  Release();
  const HANDLE dir = CreateFileA(name.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return StatusOf(GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(dir);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(dir, &info)) {
    const DWORD error = GetLastError();
    Release();
    return StatusOf(error);
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Release();
    return DirStatus::kRefused;
  }
  name_ = name;
  id_ = IdentityOf(dir, info);
  throughLink_ = false;
  listable_ = true;
  return DirStatus::kOk;
}

// Windows cannot change into an open handle: the name it is, and the
// directory it led to must be the one opened (a link may have changed).
bool OpenedDir::Enter() { return handle_ != -1 && ChangeDirChecked(name_, &id_); }

namespace {

// A name of the wide listing in the ANSI code page, which every other
// function here takes names in. A character the code page cannot hold is
// "?", never its best fit (U+03A9 OMEGA would be "O" in code page 1252,
// naming another file or none): the name then fails to open, as it is.
bool NarrowName(const wchar_t* wide, std::string& name) {
  const bool utf8 = GetACP() == CP_UTF8;  // takes neither the flag nor a default character
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* const unknown = utf8 ? nullptr : "?";
  const int size = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, unknown, nullptr);
  if (size <= 0) return false;
  name.resize(static_cast<std::size_t>(size));
  if (WideCharToMultiByte(CP_ACP, flags, wide, -1, name.data(), size, unknown, nullptr) != size) return false;
  name.pop_back();  // the terminator
  return true;
}

}  // namespace

// The entries in the order FindNextFileW yields them; nothing is sorted.
// "*.*" matches every name, with or without a dot. The wide listing gives
// each name as it is; the ANSI one would give best fits.
DirStatus OpenedDir::List(std::vector<DirEntry>& entries) {
  entries.clear();
  Release();
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(L"*.*", &data);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // An empty drive root has no "." either.
    return error == ERROR_FILE_NOT_FOUND ? DirStatus::kOk : StatusOf(error);
  }
  DirStatus status = DirStatus::kOk;
  try {
    std::string name;
    do {
      const wchar_t* const wide = data.cFileName;
      if (std::wcscmp(wide, L".") == 0 || std::wcscmp(wide, L"..") == 0) continue;
      if (!NarrowName(wide, name)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        break;
      }
      const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entries.push_back({name, directory, !directory});
    } while (FindNextFileW(find, &data));
    // Anything but the end is a listing that broke off: what was read
    // cannot pass for the whole of it.
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) {
      entries.clear();
      status = StatusOf(error) == DirStatus::kNoResources ? DirStatus::kNoResources : DirStatus::kFailed;
    }
  } catch (const std::bad_alloc&) {
    entries.clear();
    status = DirStatus::kNoResources;
  }
  FindClose(find);
  return status;
}

void OpenedDir::Release() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

void InputFile::Close() {
  if (handle_ != -1) std::fclose(AsFile(handle_));
  handle_ = -1;
}

bool InputFile::Open(const char* path) { return OpenEntry(path, true) == OpenStatus::kOk && Examine(); }

// The listing gives no links here: `followLink` changes nothing. A held
// directory is its path, which a relative name is joined to; a name with a
// drive or a root is a path of its own, as openat takes it on POSIX.
OpenStatus InputFile::OpenEntry(const char* name, bool, const HeldDir* dir) {
  Close();
  const bool rooted = name[0] == '\\' || name[0] == '/' || (name[0] != '\0' && name[1] == ':');
  std::string path;
  if (dir && !rooted) {
    path = dir->path_;
    AppendToPath(path, name);
    name = path.c_str();
  }
  std::FILE* const file = std::fopen(name, "rb");
  if (!file) return errno == EMFILE || errno == ENFILE || errno == ENOMEM ? OpenStatus::kNoResources : OpenStatus::kRefused;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  size_ = 0;
  return OpenStatus::kOk;
}

bool InputFile::Examine() {
  if (handle_ == -1) return false;
  std::FILE* const file = AsFile(handle_);
  // fopen also opens devices (NUL, CON, COM1, also as "nul.xml") and pipes;
  // only a file on disk is read, so that nothing waits for input. Opening a
  // directory fails in fopen already.
  std::int64_t end = -1;
  if (GetFileType(HandleOf(file)) == FILE_TYPE_DISK && _fseeki64(file, 0, SEEK_END) == 0) end = _ftelli64(file);
  if (end < 0 || _fseeki64(file, 0, SEEK_SET) != 0) {
    Close();
    return false;
  }
  size_ = static_cast<std::uint64_t>(end);
  return true;
}

bool InputFile::Rewind() { return handle_ != -1 && _fseeki64(AsFile(handle_), 0, SEEK_SET) == 0; }

bool InputFile::Read(void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (got < count) {
    const std::size_t chunk = std::min<std::size_t>(count - got, std::size_t{1} << 30);
    const std::size_t n = std::fread(out + got, 1, chunk, AsFile(handle_));
    got += n;
    if (n < chunk) return !std::ferror(AsFile(handle_));  // the end, or the file shrank
  }
  return true;
}

// Text mode: every "\n" is written as CR LF. Shared for reading only:
// while it is open, another run's open for writing fails with a sharing
// violation before it can empty anything, and nobody can remove or rename
// it. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then
// refused: nothing is written through it, and a dangling one creates no
// target. A directory fails to open for writing; a device or pipe is not a
// file on disk.
std::FILE* CreateTextFile(const char* name, CreateStatus& status) {
  status = CreateStatus::kRefused;
  // A hard link's name is removed and the next round makes a new file; a
  // few rounds are plenty unless someone keeps making links.
  for (int round = 0; round < 8; ++round) {
    const HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_SHARING_VIOLATION) status = CreateStatus::kInUse;
      return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                         !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
    if (regular && info.nNumberOfLinks > 1) {
      // Writing it would write what its other names hold.
      CloseHandle(h);
      if (DeleteFileA(name)) continue;
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) continue;  // another run removed it first
      if (error == ERROR_SHARING_VIOLATION) status = CreateStatus::kInUse;
      return nullptr;
    }
    if (!regular || !SetEndOfFile(h)) {
      CloseHandle(h);
      return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
      CloseHandle(h);
      return nullptr;
    }
    std::FILE* const file = _fdopen(fd, "wt");
    if (!file) {
      _close(fd);
      return nullptr;
    }
    status = CreateStatus::kOk;
    return file;
  }
  return nullptr;
}

// MultiByteToWideChar with the ANSI code page and no flags: bytes that the
// code page does not define become what the system maps them to, never an
// error. Its lengths are ints: text of 2 GiB and more is refused, as is
// anything else the system refuses.
std::ptrdiff_t ConvertFrom8Bit(const unsigned char* bytes, std::size_t count, char16_t* out) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide characters are UTF-16 units on Windows");
  if (count == 0) return 0;
  if (count > static_cast<std::size_t>(INT_MAX)) return -1;
  const int length = static_cast<int>(count);
  const int units = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), length,
                                        reinterpret_cast<wchar_t*>(out), length);
  return units > 0 ? units : -1;
}

namespace {

// The code pages of the encoding names XML documents declare most, the
// names as IANA registers them (compared in any ASCII case).
struct NamedCodePage {
  const char* name;
  UINT codePage;
};
constexpr NamedCodePage kCodePages[] = {
    {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
    {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
    {"windows-1258", 1258}, {"iso-8859-2", 28592},  {"iso-8859-3", 28593},  {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},  {"iso-8859-6", 28596},  {"iso-8859-7", 28597},  {"iso-8859-8", 28598},
    {"iso-8859-9", 28599},  {"iso-8859-13", 28603}, {"iso-8859-15", 28605}, {"koi8-r", 20866},
    {"koi8-u", 21866},      {"shift_jis", 932},     {"euc-jp", 20932},      {"iso-2022-jp", 50220},
    {"gb2312", 936},        {"gbk", 936},           {"gb18030", 54936},     {"big5", 950},
    {"euc-kr", 51949},      {"ks_c_5601-1987", 949}, {"ibm437", 437},       {"ibm850", 850},
    {"macintosh", 10000},   {"tis-620", 874},       {"windows-874", 874},
    // EBCDIC
    {"ibm037", 37},         {"cp037", 37},          {"ebcdic-cp-us", 37},   {"ebcdic-cp-ca", 37},
    {"ibm500", 500},        {"cp500", 500},         {"ebcdic-cp-be", 500},  {"ebcdic-cp-ch", 500},
    {"ibm1047", 1047},      {"ibm01140", 1140},     {"ibm273", 20273},      {"ibm277", 20277},
    {"ibm278", 20278},      {"ibm280", 20280},      {"ibm284", 20284},      {"ibm285", 20285},
    {"ibm297", 20297},      {"ibm871", 20871},
};

unsigned FoldAscii(char c) {
  const auto u = static_cast<unsigned>(static_cast<unsigned char>(c));
  return u - 'A' < 26u ? u + 32 : u;
}

bool SameNameIgnoringCase(std::string_view a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

// The name's code page, then MultiByteToWideChar refusing invalid
// sequences. Where it refuses, the valid part before the first fault is
// not learnt: the whole text counts as not converted.
Converted ConvertEncoding(std::string_view encoding, const unsigned char* bytes, std::size_t count, char16_t* out,
                          std::size_t room) {
  Converted result;
  UINT codePage = 0;
  for (const NamedCodePage& named : kCodePages) {
    if (SameNameIgnoringCase(encoding, named.name)) codePage = named.codePage;
  }
  if (codePage == 0 || !IsValidCodePage(codePage)) return result;
  result.known = true;
  if (count == 0 || count > static_cast<std::size_t>(INT_MAX)) return result;
  const int length = static_cast<int>(count);
  const int space = static_cast<int>(std::min<std::size_t>(room, INT_MAX));
  const DWORD flags = codePage >= 50220 && codePage <= 50229 ? 0 : MB_ERR_INVALID_CHARS;  // ISO-2022 takes no flags
  const int units = MultiByteToWideChar(codePage, flags, reinterpret_cast<const char*>(bytes), length,
                                        reinterpret_cast<wchar_t*>(out), space);
  if (units > 0) {
    result.units = static_cast<std::size_t>(units);
    result.bytesRead = count;
  } else if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && room < INT_MAX) {
    result.full = true;
  }
  return result;
}

// The system's heap serves every thread from one pool already.
void ShareFreedMemory() {}

// The system's heap gives back what it can by itself.
void ReturnFreedMemory() {}

// A job object may limit the memory of a process; its address space is not
// limited as RLIMIT_AS limits it.
std::uint64_t AddressSpaceLimit() { return 0; }

// Nothing to do here: large pages on Windows need a privilege that a checker
// should not ask for.
void AdviseLargeBuffer(void*, std::size_t) {}

// A console, not what _isatty calls a terminal: that is any character
// device, the null device too.
bool IsTerminal(std::FILE* stream) {
  DWORD mode;
  return GetConsoleMode(HandleOf(stream), &mode) != 0;
}

// A console has no background.
bool InForeground(std::FILE*) { return true; }

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(HandleOf(stream), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

namespace {

// Wine's console takes the mode but shows the sequences as text.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

bool TerminalTakesColour(std::FILE* stream) {
  const HANDLE console = HandleOf(stream);
  DWORD mode;
  if (!GetConsoleMode(console, &mode) || UnderWine()) return false;
  constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING, not in every SDK
  return (mode & kVirtualTerminal) != 0 || SetConsoleMode(console, mode | kVirtualTerminal) != 0;
}

std::string ToTerminalText(std::string_view utf8) {
  const UINT codePage = GetConsoleOutputCP();
  if (utf8.empty() || codePage == CP_UTF8 || utf8.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::string(utf8);
  }
  const int length = static_cast<int>(utf8.size());
  std::wstring wide(utf8.size(), L'\0');
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), length);
  if (units <= 0) return std::string(utf8);
  std::string out(static_cast<std::size_t>(units) * 2, '\0');  // a double-byte code page: two a unit at most
  const int bytes = WideCharToMultiByte(codePage, 0, wide.data(), units, out.data(), static_cast<int>(out.size()),
                                        "?", nullptr);
  if (bytes <= 0) return std::string(utf8);
  out.resize(static_cast<std::size_t>(bytes));
  return out;
}

// The processors of the process's affinity mask (of its processor group).
// A job object's CPU rate limit is not looked at.
int UsableCpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  int cpus = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++cpus;
  }
  return cpus > 0 ? cpus : 1;
}

namespace {

unsigned __stdcall RunThread(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return 0;
}

}  // namespace

// _beginthreadex, not CreateThread: the C runtime sets itself up for the thread.
bool Thread::Start(std::function<void()> body, std::size_t stackBytes) {
  Join();
  body_ = std::make_unique<std::function<void()>>(std::move(body));
  const std::uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), RunThread, body_.get(),
                                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) {
    body_.reset();
    return false;
  }
  handle_ = thread;
  started_ = true;
  return true;
}

void Thread::Join() {
  if (!started_) return;
  WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  started_ = false;
  body_.reset();
}

// The exit status is 32 bits wide here: the exact total, and -1 as it is.
int ExitStatus(int total) { return total; }

// There is no such limit, nor a signal for it.
void FileSizeLimitFailsWrites() {}

// The same volume and file id. While this process holds the file it cannot
// be removed or renamed (no delete sharing), but the check costs little.
bool StillNamed(const char* name, std::FILE* file) {
  const HANDLE named = CreateFileA(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const HANDLE opened = HandleOf(file);
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  const bool same = GetFileInformationByHandle(named, &a) && GetFileInformationByHandle(opened, &b) &&
                    IdentityOf(named, a) == IdentityOf(opened, b);
  CloseHandle(named);
  return same;
}

// ---- Whole files and code pages -------------------------------------------

WholeFileStatus ReadWholeFile(const char* path, std::string& bytes) {
  std::FILE* const file = std::fopen(path, "rb");
  if (!file) return errno == ENOENT ? WholeFileStatus::kMissing : WholeFileStatus::kRefused;
  // fopen also opens devices (NUL, CON, COM1) and pipes: only a file on disk
  // is read, so that nothing waits for input. A directory fails in fopen.
  if (GetFileType(HandleOf(file)) != FILE_TYPE_DISK) {
    std::fclose(file);
    return WholeFileStatus::kNotRegularFile;
  }
  bytes.clear();
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok ? WholeFileStatus::kRead : WholeFileStatus::kReadError;
}

bool HasCodePage(unsigned codePage) { return codePage == kAnsiCodePage || IsValidCodePage(codePage); }

// Through UTF-16, as the system converts: bytes that the code page does not
// define come out as it decides (U+FFFD, or a character of the same value).
bool ConvertToUtf8(unsigned codePage, std::string_view bytes, std::string& utf8) {
  if (bytes.empty()) return HasCodePage(codePage);
  if (bytes.size() > INT_MAX) return false;
  const int count = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(codePage, 0, bytes.data(), count, nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(codePage, 0, bytes.data(), count, wide.data(), units) != units) return false;
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  const std::size_t start = utf8.size();
  utf8.resize(start + static_cast<std::size_t>(size));
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data() + start, size, nullptr, nullptr) != size) {
    utf8.resize(start);
    return false;
  }
  return true;
}

}  // namespace platform
