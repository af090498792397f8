// Helpers shared by the tests: documents from strings, UTF-16 files, temporary
// trees, running the real executables, and what differs between POSIX
// systems and Windows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "platform/platform.h"
#include "xml/chars.h"
#include "xml/document.h"
#include "xml/load.h"

namespace testutil {

namespace fs = std::filesystem;

// ---- What differs between the systems --------------------------------------

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// An expectation that differs by system: the first value on POSIX, the
// second on Windows. The 8-bit encoding is UTF-8 on POSIX and the ANSI code
// page on Windows, which the Windows expectations take to be 1252.
template <typename T>
T ByPlatform(T posix, T windows) {
  return kWindows ? windows : posix;
}

// The line end of files written in text mode (result.txt, standard output).
inline const std::string kLineEnd = kWindows ? "\r\n" : "\n";

// `text` with each "\n" as the system writes it in text mode.
inline std::string TextLines(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += kLineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

// The exit status of xmlsweep for `total` failures (-1: no report). POSIX
// has 8 bits of it, so the total is clamped below 255 there.
inline int ExitStatusFor(int total) {
  if (kWindows) return total;
  if (total < 0) return 255;
  return total > 254 ? 254 : total;
}

// A report as the tests compare it. The walk visits a directory's entries in
// the order the system lists them: by name on POSIX, so the report is taken
// as it is; in whatever order FindNextFile yields them on Windows, so there
// the entries (a "ParseError" line with the "CheckFile" line after it, or
// one line of its own) are sorted, and only their order may differ.
inline std::string Comparable(const std::string& report) {
  if (!kWindows) return report;
  std::vector<std::string> entries;
  bool open = false;  // the last entry is a "ParseError" line without its "CheckFile" line
  std::size_t start = 0;
  std::size_t end;
  while ((end = report.find(kLineEnd, start)) != std::string::npos) {
    const std::string line = report.substr(start, end + kLineEnd.size() - start);
    start = end + kLineEnd.size();
    if (open && line.rfind("CheckFile:", 0) == 0) {
      entries.back() += line;
      open = false;
    } else {
      entries.push_back(line);
      open = line.rfind("ParseError : ", 0) == 0;
    }
  }
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (const auto& e : entries) out += e;
  return out + report.substr(start);  // the total
}

// The report that `text` (with "\n" line ends) stands for, as Comparable.
inline std::string Report(const std::string& text) { return Comparable(TextLines(text)); }

// A path the build gave the tests (an executable, the sample tree), absolute
// on this system: under Wine the build's POSIX paths lie on the drive of the
// current directory, which is the build tree's when the tests start.
inline std::string BuiltPath(const char* path) { return fs::absolute(path).make_preferred().string(); }

// ---- Documents and files ---------------------------------------------------

// Text as a readable one-line C-style literal, for test names and messages.
template <typename Char>
std::string Printable(const std::basic_string<Char>& text) {
  std::string out = "\"";
  for (const Char c : text) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
    if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
      out += static_cast<char>(u);
    } else {
      char escape[12];
      std::snprintf(escape, sizeof escape, u < 0x100 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(u));
      out += escape;
    }
  }
  return out + "\"";
}

// A tree as text, one line per element in document order (depth, name,
// attributes, value), so that two trees compare whole.
inline std::u16string TreeText(const xml::XmlNode& root) {
  std::u16string out;
  xml::WalkTree(root, [&](const xml::XmlNode& node, std::size_t depth) {
    const std::string level = std::to_string(depth);
    out.append(level.begin(), level.end());
    out += u' ';
    out += node.name;
    for (const auto& [key, value] : node.attributes) {
      out += u" [";
      out += key;
      out += u"=";
      out += value;
      out += u"]";
    }
    out += u" = ";
    out += node.value;
    out += u'\n';
  });
  return out;
}

// The notes on a failure as one string, a line each: "L:C text", then
// (unless `excerpts` is false) the excerpt with "^" at the caret.
inline std::string NotesText(const xml::XmlDocument& doc, bool excerpts = true) {
  std::string out;
  for (const xml::ErrorNote& n : doc.error.notes) {
    out += std::to_string(n.line) + ":" + std::to_string(n.column) + " " + n.text + "\n";
    if (excerpts) out += n.excerpt.substr(0, n.caret) + "^" + n.excerpt.substr(n.caret) + "\n";
  }
  return out;
}

// A tree as one line: name[attributes]=value(children), a text node (XML
// 1.0's rules) its value in quotes; units beyond printable ASCII as \uXXXX.
inline std::string Render(const xml::XmlNode& node) {
  std::u16string out;
  if (node.name.empty()) {
    out = u"\"" + std::u16string(node.value) + u"\"";
  } else {
    out = node.name;
    if (!node.attributes.empty()) {
      out += u'[';
      for (const auto& [key, value] : node.attributes) out += std::u16string(key) + u"=" + std::u16string(value) + u";";
      out += u']';
    }
    if (!node.value.empty()) out += u"=" + std::u16string(node.value);
  }
  if (node.firstChild) {
    out += u'(';
    for (const xml::XmlNode* c = node.firstChild; c; c = c->nextSibling) {
      const std::string child = Render(*c);
      out += std::u16string(child.begin(), child.end()) + u" ";
    }
    out += u')';
  }
  std::string ascii;
  for (const char16_t u : out) {
    if (u >= 0x20 && u < 0x80) {
      ascii += static_cast<char>(u);
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(u));
      ascii += hex;
    }
  }
  return ascii;
}

// Runs the reader over `bytes` as Load would after reading a file named
// `name`, on every way it can take through them: building the tree and
// making the verdict only, and, where 8-bit files are read as they are
// (UTF-8), the 16-bit grammar on the converted text too, as a system that
// converts its code page reads it. All ways must give the same error text
// and notes, and both trees the same tree. Returns the error text, "" when
// the document passes; `out`, when given, keeps the first way's tree.
inline std::string Check(const std::string& bytes, const char* name = "t.xml", xml::XmlDocument* out = nullptr,
                         xml::Rules rules = xml::Rules::kOwn) {
  const auto load = [&](xml::XmlDocument& doc, xml::Keep keep) {
    xml::ByteBuffer buffer = xml::AllocateFileBuffer(bytes.size());
    if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return xml::LoadBytes(doc, std::move(buffer), bytes.size(), name, keep, rules) ? "" : doc.errorText;
  };
  xml::XmlDocument local;
  xml::XmlDocument& doc = out ? *out : local;
  const std::string error = load(doc, xml::Keep::kTree);
  xml::XmlDocument verdict;
  EXPECT_EQ(load(verdict, xml::Keep::kVerdict), error) << "the verdict alone, on " << Printable(bytes);
  EXPECT_EQ(NotesText(verdict), NotesText(doc)) << "the verdict's notes, on " << Printable(bytes);
  // The failure's place alone: the same text, line and columns, no excerpt, no notes.
  xml::XmlDocument place;
  EXPECT_EQ(load(place, xml::Keep::kPlace), error) << "the place alone, on " << Printable(bytes);
  EXPECT_EQ(place.error.line, verdict.error.line) << Printable(bytes);
  EXPECT_EQ(place.error.column, verdict.error.column) << Printable(bytes);
  EXPECT_EQ(place.error.byteColumn, verdict.error.byteColumn) << Printable(bytes);
  EXPECT_EQ(place.error.message, verdict.error.message) << Printable(bytes);
  EXPECT_EQ(place.error.excerpt, "") << Printable(bytes);
  EXPECT_TRUE(place.error.notes.empty()) << Printable(bytes);
  // XML 1.0's rules decode the bytes themselves: the 16-bit grammar gets
  // the same text when they are UTF-8 without a byte-order mark or a NUL
  // (the converted text ends at its first zero) and declare no other encoding.
  const xml::Message m = doc.error.message;
  const bool sameText = rules == xml::Rules::kOwn ||
                        (bytes.find('\0') == std::string::npos && bytes.rfind("\xEF\xBB\xBF", 0) != 0 &&
                         xml::IsWellFormedUtf8(reinterpret_cast<const xml::Byte*>(bytes.data()),
                                               reinterpret_cast<const xml::Byte*>(bytes.data() + bytes.size())) &&
                         m != xml::Message::kXmlEncodingMismatch &&
                         m != xml::Message::kXmlUnsupportedEncoding);
  if (platform::kEightBitIsUtf8 && !doc.isUnicode && sameText) {
    // The converted text: the bytes and their zero, aligned and padded.
    std::unique_ptr<char16_t, xml::FreeDeleter> units(
        static_cast<char16_t*>(std::malloc((bytes.size() + 1) * 2 + xml::kBufferPadding)));
    std::memset(units.get(), 0, (bytes.size() + 1) * 2 + xml::kBufferPadding);
    const std::string data = bytes + '\0';
    platform::ConvertFrom8Bit(reinterpret_cast<const unsigned char*>(data.data()), data.size(), units.get());
    for (const xml::Keep keep : {xml::Keep::kTree, xml::Keep::kVerdict}) {
      xml::XmlDocument converted;
      xml::ParseText<char16_t>(converted, units.get(), name, keep, rules);
      EXPECT_EQ(converted.errorText, error) << "the 16-bit grammar, on " << Printable(bytes);
      // The excerpts differ where the bytes are not UTF-8; a byte-order mark
      // is noted by Load, which the converted text does not go through.
      if (doc.error.notes.empty() || doc.error.notes.back().note != xml::Note::kUtf16Undeclared) {
        EXPECT_EQ(NotesText(converted, false), NotesText(doc, false))
            << "the 16-bit grammar's notes, on " << Printable(bytes);
      }
      if (keep == xml::Keep::kTree) {
        EXPECT_TRUE(TreeText(*converted.root) == TreeText(*doc.root)) << "the 16-bit tree, of " << Printable(bytes);
      }
    }
  }
  return error;
}

// `text` (ASCII) as UTF-16 bytes with a byte-order mark, in either order.
inline std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : text) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path p = fs::temp_directory_path() / ("xmlsweep-test-" + std::to_string(random()));
      if (fs::create_directory(p)) {  // false: the name is taken
        path_ = fs::canonical(p);
        return;
      }
    }
    throw std::runtime_error("no fresh temporary directory");
  }
  ~TempDir() {
    std::error_code ec;
    // Give back any permission a test took away, so everything can go.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
#ifndef _WIN32
    // remove_all stops at paths longer than one system call takes; rm goes
    // down a level at a time.
    if (fs::exists(path_, ec)) {
      [[maybe_unused]] const int status = std::system(("rm -rf '" + path_.string() + "'").c_str());
    }
#endif
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs `command` in `dir` through the shell (cmd.exe on Windows); returns
// the exit status.
inline int RunIn(const fs::path& dir, const std::string& command) {
#ifdef _WIN32
  // cmd's exit code is the command's, all 32 bits of it; "/d" changes the drive too.
  const std::string line = "cd /d \"" + dir.string() + "\" && " + command;
  // -1 with errno set: cmd itself could not be started (Wine, on a loaded
  // machine, now and then), so the command never ran; a tool that exits
  // with -1 leaves errno alone. 9009: cmd started but could not start the
  // program ("Can't recognize ... as an internal or external command"),
  // which Wine also does now and then with a program that is there; a
  // program that is missing, or exits with 9009, does so at every attempt.
  for (int attempt = 0;; ++attempt) {
    errno = 0;
    const int status = std::system(line.c_str());
    const bool notStarted = (status == -1 && errno != 0) || status == 9009;
    if (!notStarted || attempt == 2) return status;
  }
#else
  const std::string line = "cd '" + dir.string() + "' && " + command;
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

#ifndef _WIN32
// Why a limit on the tool's memory (or else its descriptors) would not bind
// the tool alone: valgrind runs it inside itself, and AddressSanitizer
// reserves more address space than any memory limit. Empty when it would.
inline std::string WhyLimitsDoNotApply(bool memory) {
#if __has_include(<valgrind/valgrind.h>)
  if (RUNNING_ON_VALGRIND) return "valgrind runs the tool inside itself";
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  if (memory) return "the sanitizer reserves more address space than any such limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  if (memory) return "the sanitizer reserves more address space than any such limit";
#endif
#endif
  static_cast<void>(memory);
  return "";
}
#endif

#ifdef __linux__
// Why strace cannot make the tool's system calls fail here (empty when it
// can): it is missing, tracing is not permitted, or valgrind runs the tool.
inline std::string WhyNoFaultInjection() {
#if __has_include(<valgrind/valgrind.h>)
  if (RUNNING_ON_VALGRIND) return "valgrind runs the tool inside itself";
#endif
  if (std::system("strace -o /dev/null -e inject=getdents64:error=EIO:when=1 true >/dev/null 2>&1") != 0) {
    return "strace is missing or may not trace here";
  }
  return "";
}
#endif

// The numbers of workers the whole-program tests run xmlsweep with: one
// (no thread at all) and more than this machine may have cores. The report,
// the exit status and the output must not depend on it.
inline constexpr int kJobCounts[] = {1, 4};

// `document` after a comment line of 16 KB: large enough that xmlsweep hands
// it to a worker (smaller files its walk checks itself). An error in it is
// one line further down.
inline std::string Large(const std::string& document) {
  return "<!--" + std::string(16 << 10, ' ') + "-->\n" + document;
}

// Sets the environment variable `name` for the programs the test starts,
// until its end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { Set(name_, value.c_str()); }
  ~ScopedEnv() { Set(name_, ""); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void Set(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);  // "" removes it
#else
    if (*value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
#endif
  }
  const char* name_;
};

// Sets XMLSWEEP_JOBS for the programs the test starts, until its end.
class Jobs : public ScopedEnv {
 public:
  explicit Jobs(int n) : ScopedEnv("XMLSWEEP_JOBS", std::to_string(n)) {}
};

// What a program run in `dir` gave: its exit status and what it wrote to
// standard output and standard error (the command's own redirections aside).
struct Output {
  int status;
  std::string out;
  std::string err;
};

// Runs `command` in `dir` with standard output and standard error in files
// there (out.txt and err.txt), so that they compare byte for byte.
inline Output RunCapturing(const fs::path& dir, const std::string& command) {
  Output o;
  o.status = RunIn(dir, command + " > out.txt 2> err.txt");
  o.out = ReadFile(dir / "out.txt");
  o.err = ReadFile(dir / "err.txt");
  return o;
}

}  // namespace testutil
