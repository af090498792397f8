// The whole program, run for real in temporary trees: the report byte for
// byte and the exit status.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "batch/walk.h"
#include "open_interceptor.h"
#include "platform/platform.h"
#include "test_util.h"

namespace {

using testutil::ExitStatusFor;
using testutil::Jobs;
using testutil::kJobCounts;
#ifdef __linux__
using testutil::OpenInterceptor;
#endif
using testutil::ReadFile;
using testutil::Report;
using testutil::RunIn;
using testutil::TempDir;
using testutil::WriteFile;
namespace fs = std::filesystem;

const std::string kExe = testutil::BuiltPath(XMLSWEEP_EXE);

std::string ReportIn(const fs::path& dir) { return testutil::Comparable(ReadFile(dir / "result.txt")); }

TEST(HasCheckedExtension, IsACaseSensitivePrefixTestOnTheLastDot) {
  for (const char* name : {"a.xml", "a.xmlx", "a.xml~", "a.html", "a.htmlx", ".xml", "b.a.xml", "a.b.xml"}) {
    EXPECT_TRUE(batch::HasCheckedExtension(name)) << name;
  }
  for (const char* name : {"a.XML", "a.Xml", "a.htm", "a.xhtml", "a.xsl", "a.xml.bak", "xml", "a.", "a", "a.txt"}) {
    EXPECT_FALSE(batch::HasCheckedExtension(name)) << name;
  }
}

TEST(Program, ReportsEveryFailingFileInListingOrder) {
  TempDir t;
  const fs::path& root = t.path();
  WriteFile(root / "ok.xml", "<a/>");
  WriteFile(root / "bad.xml", "<a>\n\n</b>");
  WriteFile(root / "B.html", "");
  WriteFile(root / "c.xmlx", "x");
  WriteFile(root / "d.xml~", "<a>");
  WriteFile(root / ".xml", "<a/>x");
  WriteFile(root / "e.XML", "x");
  WriteFile(root / "f.htm", "x");
  WriteFile(root / "g.xsl", "x");
  WriteFile(root / "h.xhtml", "x");
  WriteFile(root / "sub" / "deep" / "n.xml", "<n>");
  WriteFile(root / "sub" / "ok.html", "<p>fine</p>");
  WriteFile(root / "a.b" / "x.xml", "</x>");
  WriteFile(root / ".hidden" / "x.xml", "x");
  WriteFile(root / ".svn" / "x.xml", "x");
  fs::create_directory(root / "dir.xml");  // a directory is never parsed
  WriteFile(root / "dir.xml" / "in.xml", "y");

  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
  EXPECT_EQ(RunIn(root, kExe), 8);
  const std::string r = root.string();
  EXPECT_EQ(ReportIn(root),
            Report("ParseError : .xml Line:1, Col:5 garbage after root element\n"
                   "CheckFile:" + r + "\\.xml Fail~~\n"
                   "ParseError : B.html Line:1, Col:1 Document is empty\n"
                   "CheckFile:" + r + "\\B.html Fail~~\n"
                   "ParseError : x.xml Line:1, Col:2 Error reading element name\n"
                   "CheckFile:" + (root / "a.b").string() + "\\x.xml Fail~~\n"
                   "ParseError : bad.xml Line:3, Col:1 Error reading end tag\n"
                   "CheckFile:" + r + "\\bad.xml Fail~~\n"
                   "ParseError : c.xmlx Line:1, Col:1 '<' expected\n"
                   "CheckFile:" + r + "\\c.xmlx Fail~~\n"
                   "ParseError : d.xml~ Line:1, Col:4 Error reading element value\n"
                   "CheckFile:" + r + "\\d.xml~ Fail~~\n"
                   "ParseError : in.xml Line:1, Col:1 '<' expected\n"
                   "CheckFile:" + (root / "dir.xml").string() + "\\in.xml Fail~~\n"
                   "ParseError : n.xml Line:1, Col:4 Error reading element value\n"
                   "CheckFile:" + (root / "sub" / "deep").string() + "\\n.xml Fail~~\n"
                   "Total 8 Files Verification Failed"));
  }
}

TEST(Program, CleanTreeHasOnlyTheTotal) {
  TempDir t;
  WriteFile(t.path() / "a.xml", "<a/>");
  WriteFile(t.path() / "notes.txt", "x");
  WriteFile(t.path() / "result.txt", "old report, never parsed");
  EXPECT_EQ(RunIn(t.path(), kExe + " ignored arguments"), 0);
  EXPECT_EQ(ReadFile(t.path() / "result.txt"), "Total 0 Files Verification Failed");
}

// Clamped where the status has 8 bits; the report's total is exact everywhere.
TEST(Program, StatusAndTotalOf300Failures) {
  TempDir t;
  for (int i = 0; i < 300; ++i) WriteFile(t.path() / ("f" + std::to_string(i) + ".xml"), "x");
  EXPECT_EQ(RunIn(t.path(), kExe), ExitStatusFor(300));
  const std::string report = ReadFile(t.path() / "result.txt");
  EXPECT_EQ(report.substr(report.rfind('\n') + 1), "Total 300 Files Verification Failed");
}

TEST(Program, ReportThatCannotBeCreated) {
  TempDir t;
  fs::create_directory(t.path() / "result.txt");
  EXPECT_EQ(RunIn(t.path(), kExe + " > out.txt"), ExitStatusFor(-1));
  EXPECT_EQ(ReadFile(t.path() / "out.txt"), "Can't Create Result.TXT");
}

// A result.txt planted in the tree: a link is never written through (nor is
// a dangling one's target created), a FIFO is not waited on. Each is a
// report that cannot be created.
TEST(Program, ReportIsNeverALinkNorAFifo) {
#ifdef _WIN32
  GTEST_SKIP() << "no links or FIFOs made here (links the host makes: wine_links_test.sh)";
#else
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> plants = {
      {"link to a file", [](const fs::path& report) { fs::create_symlink("../outside/profile", report); }},
      {"dangling link", [](const fs::path& report) { fs::create_symlink("../outside/new", report); }},
      {"FIFO", [](const fs::path& report) { ASSERT_EQ(mkfifo(report.c_str(), 0644), 0); }},
  };
  for (const auto& [what, plant] : plants) {
    TempDir t;
    const fs::path tree = t.path() / "tree";
    WriteFile(tree / "x\ntouch pwned #.xml", "x");
    WriteFile(t.path() / "outside" / "profile", "PATH=/bin\n");
    plant(tree / "result.txt");
    EXPECT_EQ(RunIn(tree, "timeout 20 " + kExe + " > ../out.txt"), 255) << what;
    EXPECT_EQ(ReadFile(t.path() / "out.txt"), "Can't Create Result.TXT") << what;
    EXPECT_EQ(ReadFile(t.path() / "outside" / "profile"), "PATH=/bin\n") << what;
    EXPECT_FALSE(fs::exists(t.path() / "outside" / "new")) << what;
  }
#endif
}

// Another run holding result.txt (here the test, holding it as a run does):
// this run empties nothing, says why on standard error and fails; once the
// other has let go, it runs.
TEST(Program, ReportInUseByAnotherRun) {
  TempDir t;
  const fs::path tree = t.path() / "tree";
  WriteFile(tree / "x.xml", "x");
  const std::string theirs = "ParseError : a.xml Line:1, Col:1 '<' expected\n";
  WriteFile(tree / "result.txt", theirs);
  {
#ifdef _WIN32
    std::FILE* const held = _fsopen((tree / "result.txt").string().c_str(), "ab", _SH_DENYWR);
    ASSERT_NE(held, nullptr);
#else
    const int held = open((tree / "result.txt").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
#endif
    EXPECT_EQ(RunIn(tree, kExe + " > ../out.txt 2> ../err.txt"), ExitStatusFor(-1));
#ifdef _WIN32
    std::fclose(held);
#else
    close(held);
#endif
  }
  EXPECT_EQ(ReadFile(t.path() / "out.txt"), "Can't Create Result.TXT");
  EXPECT_EQ(ReadFile(t.path() / "err.txt"), testutil::TextLines("xmlsweep: result.txt is in use by another run\n"));
  EXPECT_EQ(ReadFile(tree / "result.txt"), theirs);
  EXPECT_EQ(RunIn(tree, kExe), 1);
  EXPECT_EQ(ReportIn(tree), Report("ParseError : x.xml Line:1, Col:1 '<' expected\n"
                                   "CheckFile:" + tree.string() + "\\x.xml Fail~~\n"
                                   "Total 1 Files Verification Failed"));
}

// Two runs in one directory at once: the second, started while the first
// is held at a file of its walk, empties nothing and fails; the first
// writes its whole report.
TEST(Program, SecondRunWhileTheFirstRuns) {
#ifndef __linux__
  GTEST_SKIP() << "needs fanotify";
#else
  TempDir t;
  const fs::path tree = t.path() / "tree";
  WriteFile(tree / "a.xml", "x");
  WriteFile(tree / "sub" / "x.xml", "x");
  WriteFile(tree / "z.xml", "x");
  std::atomic<int> second = -1;  // set by the interceptor's thread
  OpenInterceptor interceptor({tree / "sub"}, [&](const std::string& path) {
    if (path == (tree / "sub" / "x.xml").string()) {
      second = RunIn(tree, "timeout 20 " + kExe + " > ../out.txt 2> ../err.txt");
    }
  });
  if (!interceptor.Works()) GTEST_SKIP() << "cannot use fanotify here";
  EXPECT_EQ(RunIn(tree, kExe), 3);
  EXPECT_EQ(second, 255);
  EXPECT_EQ(ReadFile(t.path() / "out.txt"), "Can't Create Result.TXT");
  EXPECT_EQ(ReadFile(t.path() / "err.txt"), "xmlsweep: result.txt is in use by another run\n");
  const std::string r = tree.string();
  EXPECT_EQ(ReadFile(tree / "result.txt"),
            "ParseError : a.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + r + "\\a.xml Fail~~\n"
            "ParseError : x.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + r + "/sub\\x.xml Fail~~\n"
            "ParseError : z.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + r + "\\z.xml Fail~~\n"
            "Total 3 Files Verification Failed");
#endif
}

// A result.txt that is a hard link to a file outside the tree: that file
// keeps what it holds, and the report is a new file of that name.
TEST(Program, ReportIsNeverWrittenThroughAHardLink) {
  TempDir t;
  const fs::path tree = t.path() / "tree";
  WriteFile(tree / "x.xml", "x");
  WriteFile(t.path() / "outside" / "profile", "PATH=/bin\n");
  std::error_code ec;
  fs::create_hard_link(t.path() / "outside" / "profile", tree / "result.txt", ec);
  if (ec) GTEST_SKIP() << "cannot make hard links here: " << ec.message();
  EXPECT_EQ(RunIn(tree, kExe), 1);
  EXPECT_EQ(ReadFile(t.path() / "outside" / "profile"), "PATH=/bin\n");
  EXPECT_EQ(fs::hard_link_count(t.path() / "outside" / "profile"), 1u);
  EXPECT_EQ(ReportIn(tree), Report("ParseError : x.xml Line:1, Col:1 '<' expected\n"
                                   "CheckFile:" + tree.string() + "\\x.xml Fail~~\n"
                                   "Total 1 Files Verification Failed"));
}

// A loop and a second way into a directory: each directory is walked once.
// The Windows build is also checked with links that the host makes, under
// Wine (wine_links_test.sh): its C++ library cannot make them there.
TEST(Program, LinkedDirectoriesAreWalkedOnce) {
  TempDir t;
  WriteFile(t.path() / "a" / "x.xml", "x");
  std::error_code ec;
  fs::create_directory_symlink("..", t.path() / "a" / "up", ec);
  if (!ec) fs::create_directory_symlink("a", t.path() / "link", ec);
  if (!ec) fs::create_symlink("missing", t.path() / "broken.xml", ec);  // a broken link is a file
  if (ec && testutil::kWindows) GTEST_SKIP() << "cannot make symbolic links here: " << ec.message();
  ASSERT_FALSE(ec) << ec.message();
  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
  EXPECT_EQ(RunIn(t.path(), kExe), 2);
  EXPECT_EQ(ReportIn(t.path()),
            Report("ParseError : x.xml Line:1, Col:1 '<' expected\n"
                   "CheckFile:" + (t.path() / "a").string() + "\\x.xml Fail~~\n"
                   "ParseError : can not open file broken.xml\n"
                   "CheckFile:" + t.path().string() + "\\broken.xml Fail~~\n"
                   "Total 2 Files Verification Failed"));
  }
}

// 40 levels, each a directory holding two links to the next: 2^40 ways down
// to the one failing file, which is checked once, at once. The report's
// path after a link is the target's.
TEST(Program, DirectoriesReachedManyWaysAreWalkedOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "cannot make symbolic links here";
#else
  TempDir t;
  const fs::path levels = t.path() / ".levels";  // not entered but through the links
  const auto level = [&](int i) { return "l" + std::to_string(i); };
  for (int i = 0; i < 40; ++i) {
    fs::create_directories(levels / level(i));
    fs::create_directory_symlink("../" + level(i + 1), levels / level(i) / "a");
    fs::create_directory_symlink("../" + level(i + 1), levels / level(i) / "b");
  }
  WriteFile(levels / level(40) / "x.xml", "x");
  fs::create_directory_symlink(".levels/l0", t.path() / "start");
  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
    EXPECT_EQ(RunIn(t.path(), "timeout 20 " + kExe), 1);
    EXPECT_EQ(ReadFile(t.path() / "result.txt"),
              "ParseError : x.xml Line:1, Col:1 '<' expected\n"
              "CheckFile:" + (levels / level(40)).string() + "\\x.xml Fail~~\n"
              "Total 1 Files Verification Failed");
  }
#endif
}

// Deeper than the 260 bytes of a Windows path. POSIX walks on. Windows does
// not enter a directory whose path it cannot give back (nor can it enter one
// past its limit), says so in the report and goes on from the right place.
TEST(Program, PathsLongerThan260Bytes) {
  TempDir t;
  const std::string a(150, 'a');
  const std::string b(150, 'b');
  const fs::path deep = t.path() / a / b;
  WriteFile(deep / "y.xml", "x");
  WriteFile(t.path() / a / "x.xml", "x");
  WriteFile(t.path() / "z.xml", "x");
  EXPECT_EQ(RunIn(t.path(), kExe), testutil::ByPlatform(3, 2));
  const std::string deepEntry = testutil::ByPlatform<std::string>(
      "ParseError : y.xml Line:1, Col:1 '<' expected\nCheckFile:" + deep.string() + "\\y.xml Fail~~\n",
      "Can't Change Directory to " + b + "\n");
  EXPECT_EQ(ReportIn(t.path()),
            Report(deepEntry +
                   "ParseError : x.xml Line:1, Col:1 '<' expected\n"
                   "CheckFile:" + (t.path() / a).string() + "\\x.xml Fail~~\n"
                   "ParseError : z.xml Line:1, Col:1 '<' expected\n"
                   "CheckFile:" + t.path().string() + "\\z.xml Fail~~\n"
                   "Total " + testutil::ByPlatform("3", "2") + " Files Verification Failed"));
}

// A FIFO (as a device or a socket) is reported as a file that cannot be
// opened, without being opened: opening one may do something of its own.
// A writer blocked in opening the FIFO tells whether anything opened it.
TEST(Program, FifoIsReportedNotOpened) {
#ifndef __linux__
  GTEST_SKIP() << "needs /proc/self/task/*/syscall to see the writer wait";
#else
  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
    TempDir t;
    const fs::path fifo = t.path() / "x.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::atomic<pid_t> writerId{0};
    std::atomic<bool> runEnded{false};
    bool openedDuringRun = false;
    std::thread writer([&] {
      writerId = gettid();
      const int fd = open(fifo.c_str(), O_WRONLY);  // returns once something opens it for reading
      openedDuringRun = !runEnded;
      if (fd >= 0) close(fd);
    });
    // Until the writer waits in openat: the run is to be watched from its start.
    const std::string waiting = std::to_string(SYS_openat) + " ";
    for (int i = 0; i < 1000 && (writerId == 0 || ReadFile("/proc/self/task/" + std::to_string(writerId) + "/syscall")
                                                        .rfind(waiting, 0) != 0);
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(RunIn(t.path(), "timeout 20 " + kExe), 1);
    runEnded = true;
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
    writer.join();
    if (reader >= 0) close(reader);
    EXPECT_FALSE(openedDuringRun);
    EXPECT_EQ(ReadFile(t.path() / "result.txt"),
              "ParseError : can not open file x.xml\n"
              "CheckFile:" + t.path().string() + "\\x.xml Fail~~\n"
              "Total 1 Files Verification Failed");
  }
#endif
}

// A file swapped for a link to a FIFO between the listing and the open is
// not opened through the link (a writer waiting on the FIFO would go on);
// an entry that was a link to a file when listed is opened through it.
TEST(Program, FileSwappedForALinkIsNotOpenedThroughIt) {
#ifndef __linux__
  GTEST_SKIP() << "needs fanotify";
#else
  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
    TempDir t;
    const fs::path tree = t.path() / "tree";
    const fs::path fifo = t.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    WriteFile(tree / "a.xml", "x");
    WriteFile(tree / "b.xml", "<b/>");
    WriteFile(t.path() / "target.xml", "<c>");
    fs::create_symlink("../target.xml", tree / "c.xml");
    OpenInterceptor interceptor({tree}, [&](const std::string& path) {
      if (path != (tree / "a.xml").string()) return;
      fs::remove(tree / "b.xml");
      fs::create_symlink(fifo, tree / "b.xml");
    });
    if (!interceptor.Works()) GTEST_SKIP() << "cannot use fanotify here";
    std::atomic<bool> runEnded{false};
    bool openedDuringRun = false;
    std::thread writer([&] {
      const int fd = open(fifo.c_str(), O_WRONLY);  // returns once something opens it for reading
      openedDuringRun = !runEnded;
      if (fd >= 0) close(fd);
    });
    EXPECT_EQ(RunIn(tree, "timeout 20 " + kExe), 3);
    runEnded = true;
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
    writer.join();
    if (reader >= 0) close(reader);
    EXPECT_FALSE(openedDuringRun);
    const std::string r = tree.string();
    EXPECT_EQ(ReadFile(tree / "result.txt"),
              "ParseError : a.xml Line:1, Col:1 '<' expected\n"
              "CheckFile:" + r + "\\a.xml Fail~~\n"
              "ParseError : can not open file b.xml\n"
              "CheckFile:" + r + "\\b.xml Fail~~\n"
              "ParseError : c.xml Line:1, Col:4 Error reading element value\n"
              "CheckFile:" + r + "\\c.xml Fail~~\n"
              "Total 3 Files Verification Failed");
  }
#endif
}

// One small tree with many kinds of failure, checked 200 times by 8 workers:
// the report, the exit status and the output are those of one job every time.
TEST(Program, ManyWorkersGiveTheSameReportEveryTime) {
  TempDir t;
  const fs::path& root = t.path();
  const char* const documents[] = {"x", "<a>", "<a></b>", "", "<a/>", "<a x=1/>", "<a><![CDATA[</a>", "<a>t<b/></a>"};
  for (int d = 0; d < 6; ++d) {
    for (int f = 0; f < 8; ++f) {
      WriteFile(root / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".xml"),
                f % 2 ? testutil::Large(documents[(d + f) % 8]) : documents[(d + f) % 8]);
    }
  }
  WriteFile(root / "d2" / "deeper" / "e.html", "<p>");
#ifndef _WIN32
  fs::create_symlink("missing", root / "d3" / "broken.xml");
#endif
  const auto run = [&] {
    const testutil::Output o = testutil::RunCapturing(root, kExe);
    return std::to_string(o.status) + "\n" + o.out + "\n" + o.err + "\n" + ReadFile(root / "result.txt");
  };
  std::string alone;
  {
    const Jobs j(1);
    alone = run();
  }
  ASSERT_NE(alone.find(testutil::ByPlatform("Total 44 ", "Total 43 ")), std::string::npos) << alone;
  const Jobs j(8);
  for (int i = 0; i < 200; ++i) {
    const std::string again = run();
    if (again != alone) {
      ADD_FAILURE() << "run " << i << " differs:\n" << again << "\nfrom one job's:\n" << alone;
      break;
    }
  }
}

TEST(Walk, RestoresTheCurrentDirectory) {
  TempDir t;
  WriteFile(t.path() / "a" / "b" / "x.xml", "x");
  const fs::path before = fs::current_path();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(batch::CheckDirectory(out, t.path().string().c_str()).failures, 1);
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(batch::CheckDirectory(out, (t.path() / "none").string().c_str()).failures, 0);
  EXPECT_EQ(fs::current_path(), before);
  std::fclose(out);
}

#ifndef _WIN32
// Permissions only bind an unprivileged user: as root the program runs as
// "nobody" through setpriv.
std::string Unprivileged(const std::string& command) {
  if (geteuid() != 0) return command;
  if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") != 0) return "";
  return "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
}
#endif

TEST(Program, UnreadableDirectoriesAndFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits; Windows access control lists are not set up here";
#else
  const std::string command = Unprivileged(kExe);
  if (command.empty()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  TempDir t;
  const fs::path& root = t.path();
  WriteFile(root / "closed\x1b[2J" / "x.xml", "x");  // cannot be entered; its name is shown without the escape
  WriteFile(root / "unlisted" / "x.xml", "x");  // can be entered, not listed
  WriteFile(root / "secret.xml", "<a/>");
  WriteFile(root / "z.xml", "x");
  fs::permissions(root, fs::perms::all);
  fs::permissions(root / "closed\x1b[2J", fs::perms::none);
  fs::permissions(root / "unlisted", fs::perms::owner_exec | fs::perms::others_exec);
  fs::permissions(root / "secret.xml", fs::perms::none);
  fs::permissions(root / "z.xml", fs::perms::all);
  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
    EXPECT_EQ(RunIn(root, command), 2);
    const std::string r = root.string();
    EXPECT_EQ(ReadFile(root / "result.txt"),
              "Can't Change Directory to closed?[2J\n"
              "ParseError : can not open file secret.xml\n"
              "CheckFile:" + r + "\\secret.xml Fail~~\n"
              "ParseError : z.xml Line:1, Col:1 '<' expected\n"
              "CheckFile:" + r + "\\z.xml Fail~~\n"
              "Total 2 Files Verification Failed");
  }
#endif
}

// Every byte but "/" in the names of directories and files: the report
// carries them as the system gives them, a "%" included, but for the control
// bytes (below 0x20, and 0x7F), which are shown as "?": a name can forge no
// line of the report.
TEST(Program, NamesWithEveryByte) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses many of these bytes in names";
#else
  TempDir t;
  WriteFile(t.path() / "%s%n.xml", "x");
  std::string expected = "ParseError : %s%n.xml Line:1, Col:1 '<' expected\n"
                         "CheckFile:" + t.path().string() + "\\%s%n.xml Fail~~\n";
  int total = 1;
  for (int b = 1; b < 256; ++b) {
    if (b == '/') continue;
    const std::string c(1, static_cast<char>(b));
    const std::string shown = b < 0x20 || b == 0x7F ? "?" : c;
    WriteFile(t.path() / ("d" + c) / ("f" + c + ".xml"), "x");
    expected += "ParseError : f" + shown + ".xml Line:1, Col:1 '<' expected\n"
                "CheckFile:" + t.path().string() + "/d" + shown + "\\f" + shown + ".xml Fail~~\n";
    ++total;
  }
  EXPECT_EQ(RunIn(t.path(), kExe), ExitStatusFor(total));
  EXPECT_EQ(ReadFile(t.path() / "result.txt"),
            expected + "Total " + std::to_string(total) + " Files Verification Failed");
#endif
}

// A chain of directories whose path is far longer than one system call
// takes (4096 bytes on Linux): the walk goes down and comes back up, and
// goes on in the right directory.
TEST(Program, TreeDeeperThan4096BytesOfPath) {
#ifdef _WIN32
  GTEST_SKIP() << "paths are limited to 260 bytes here (Program.PathsLongerThan260Bytes)";
#else
  TempDir t;
  constexpr int kLevels = 2000;  // "/dd" each: 6000 bytes
  std::string deepest = t.path().string();
  std::string middle;
  int dir = open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  for (int level = 1; level <= kLevels; ++level) {
    ASSERT_EQ(mkdirat(dir, "dd", 0755), 0);
    const int next = openat(dir, "dd", O_RDONLY | O_DIRECTORY);
    close(dir);
    ASSERT_GE(dir = next, 0);
    deepest += "/dd";
    const char* const file = level == kLevels / 2 ? "m.xml" : level == kLevels ? "y.xml" : nullptr;
    if (file) {
      const int f = openat(dir, file, O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(write(f, "x", 1), 1);
      close(f);
      if (level == kLevels / 2) middle = deepest;
    }
  }
  close(dir);
  WriteFile(t.path() / "z.xml", "x");
  EXPECT_EQ(RunIn(t.path(), kExe), 3);
  EXPECT_EQ(ReadFile(t.path() / "result.txt"),
            "ParseError : y.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + deepest + "\\y.xml Fail~~\n"
            "ParseError : m.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + middle + "\\m.xml Fail~~\n"
            "ParseError : z.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + t.path().string() + "\\z.xml Fail~~\n"
            "Total 3 Files Verification Failed");
#endif
}

// Started in a directory whose parent it may not search: no absolute path
// leads back, ".." does.
TEST(Program, StartBelowADirectoryItCannotSearch) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  const std::string command = Unprivileged(kExe);
  if (command.empty()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  TempDir t;
  const fs::path start = t.path() / "locked" / "start";
  const fs::path outside = fs::canonical(t.path()) / "outside";
  WriteFile(start / "a" / "x.xml", "x");
  WriteFile(start / "b" / "y.xml", "x");
  WriteFile(start / "z.xml", "x");
  WriteFile(outside / "w.xml", "x");
  // Links lead back from elsewhere than their parent: a loop, visited before
  // x.xml, and a directory outside the tree.
  fs::create_directory_symlink("..", start / "a" / "up");
  fs::create_directory_symlink(outside, start / "l");
  fs::permissions(t.path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(start, fs::perms::all);
  fs::permissions(outside, fs::perms::all);
  EXPECT_EQ(RunIn(start, "chmod 0 .. && " + command + "; status=$?; chmod 700 ..; exit $status"), 4);
  EXPECT_EQ(ReadFile(start / "result.txt"),
            "ParseError : x.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + (start / "a").string() + "\\x.xml Fail~~\n"
            "ParseError : y.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + (start / "b").string() + "\\y.xml Fail~~\n"
            "ParseError : w.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + outside.string() + "\\w.xml Fail~~\n"
            "ParseError : z.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + start.string() + "\\z.xml Fail~~\n"
            "Total 4 Files Verification Failed");
#endif
}

// Files and directories that are gone by the time the walk reaches them,
// and the directory being walked removed under it: each is reported as what
// it is then, and the walk goes on from the right place. The point is the
// walk's own open of d, before it lists d: files are opened later, by
// whichever thread checks them, so only a directory's open is a point in
// the walk's order at every job count.
TEST(Program, EntriesThatVanishDuringTheWalk) {
#ifndef __linux__
  GTEST_SKIP() << "needs fanotify";
#else
  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
    TempDir t;
    const fs::path& root = t.path();
    WriteFile(root / "d" / "a.xml", "x");
    WriteFile(root / "d" / "sub" / "s.xml", "x");
    WriteFile(root / "e" / "e.xml", "x");
    WriteFile(root / "f.xml", "x");
    WriteFile(root / "z.xml", "x");
    // Once d is being opened (the root is listed): everything in d, d
    // itself, e and f.xml go.
    std::atomic<bool> removed{false};
    OpenInterceptor interceptor({root}, [&](const std::string& path) {
      if (removed || path != (root / "d").string()) return;
      for (const char* entry : {"d/sub/s.xml", "d/sub", "d/a.xml", "d", "e/e.xml", "e", "f.xml"}) {
        fs::remove(root / entry);
      }
      removed = true;
    });
    if (!interceptor.Works()) GTEST_SKIP() << "cannot use fanotify here";
    EXPECT_EQ(RunIn(root, kExe), 2);
    EXPECT_TRUE(removed);
    const std::string r = root.string();
    EXPECT_EQ(ReadFile(root / "result.txt"),
              "Can't Change Directory to e\n"
              "ParseError : can not open file f.xml\n"
              "CheckFile:" + r + "\\f.xml Fail~~\n"
              "ParseError : z.xml Line:1, Col:1 '<' expected\n"
              "CheckFile:" + r + "\\z.xml Fail~~\n"
              "Total 2 Files Verification Failed");
  }
#endif
}

// When no way leads back up (the parent may no longer be searched), the walk
// says so and stops instead of going on in the wrong directory; the run,
// which did not check the whole tree, does not pass.
TEST(Program, WayBackUpLost) {
#ifndef __linux__
  GTEST_SKIP() << "needs fanotify";
#else
  const std::string command = Unprivileged(kExe);
  if (command.empty() || geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  TempDir t;
  const fs::path start = t.path() / "start";
  WriteFile(start / "a" / "x.xml", "x");
  WriteFile(start / "z.xml", "x");
  fs::permissions(start, fs::perms::all);
  // Once a is being opened; the walk then enters it, lists it and hands
  // x.xml over before it tries to go back up.
  OpenInterceptor interceptor({start}, [&](const std::string& path) {
    if (path == (start / "a").string()) fs::permissions(start, fs::perms::owner_all);
  });
  if (!interceptor.Works()) GTEST_SKIP() << "cannot use fanotify here";
  EXPECT_EQ(RunIn(start, command + " 2> ../err.txt"), 255);
  EXPECT_EQ(ReadFile(start / "result.txt"),
            "ParseError : x.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + (start / "a").string() + "\\x.xml Fail~~\n"
            "Can't Change Directory to " + start.string() + "\n"
            "Total 1 Files Verification Failed");
  EXPECT_EQ(ReadFile(t.path() / "err.txt"),
            "xmlsweep: lost the way back up the tree and stopped; the rest of the tree was not checked\n");
#endif
}

// With one job, each failing file's two lines are on disk before the next
// file is opened, so that a run killed from outside (the OOM killer, a CI
// time limit) keeps every failure found so far.
TEST(Program, EachFailureIsOnDiskBeforeTheNextFileIsOpened) {
#ifndef __linux__
  GTEST_SKIP() << "needs fanotify";
#else
  const Jobs j(1);
  TempDir t;
  const fs::path& root = t.path();
  WriteFile(root / "a.xml", "x");
  WriteFile(root / "b.xml", "x");
  // Opened before the interceptor, which would hold its own open for itself.
  WriteFile(root / "result.txt", "");
  const int report = open((root / "result.txt").c_str(), O_RDONLY);
  ASSERT_GE(report, 0);
  std::string onDisk;
  {
    OpenInterceptor interceptor({root}, [&](const std::string& path) {
      if (path != (root / "b.xml").string()) return;
      char buffer[4096];
      const ssize_t n = pread(report, buffer, sizeof buffer, 0);
      if (n > 0) onDisk.assign(buffer, static_cast<std::size_t>(n));
    });
    if (!interceptor.Works()) GTEST_SKIP() << "cannot use fanotify here";
    EXPECT_EQ(RunIn(root, kExe), 2);
  }  // its thread has ended: what it saw may be read
  close(report);
  EXPECT_EQ(onDisk, "ParseError : a.xml Line:1, Col:1 '<' expected\n"
                    "CheckFile:" + root.string() + "\\a.xml Fail~~\n");
#endif
}

// With several workers, files are opened ahead of the report, and what is
// on disk whenever one is opened is a prefix of the whole report: never an
// entry before an earlier one, and all of it in the end. 30 failing files in
// three directories, and a directory that cannot be entered between them.
TEST(Program, ReportOnDiskIsAlwaysAPrefix) {
#ifndef __linux__
  GTEST_SKIP() << "needs fanotify";
#else
  const Jobs j(4);
  TempDir t;
  const fs::path& root = t.path();
  std::vector<fs::path> dirs = {root / "a", root / "b", root / "c"};
  for (const fs::path& dir : dirs) {
    for (int i = 0; i < 10; ++i) WriteFile(dir / ("f" + std::to_string(i) + ".xml"), testutil::Large(i % 2 ? "x" : "<a>"));
  }
  fs::create_symlink("missing", root / "b0");  // a broken link to a directory: not entered, not a file either
  fs::create_symlink("nowhere", root / "b1.xml");  // a file that cannot be opened
  WriteFile(root / "result.txt", "");
  const int report = open((root / "result.txt").c_str(), O_RDONLY);
  ASSERT_GE(report, 0);
  std::vector<std::string> seen;
  {
    OpenInterceptor interceptor(dirs, [&](const std::string&) {
      char buffer[8192];
      const ssize_t n = pread(report, buffer, sizeof buffer, 0);
      seen.emplace_back(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    });
    if (!interceptor.Works()) GTEST_SKIP() << "cannot use fanotify here";
    EXPECT_EQ(RunIn(root, kExe), 31);
  }  // its thread has ended: what it saw may be read
  close(report);
  const std::string whole = ReadFile(root / "result.txt");
  EXPECT_EQ(whole.substr(whole.rfind('\n') + 1), "Total 31 Files Verification Failed");
  EXPECT_GE(seen.size(), 30u);
  for (const std::string& prefix : seen) EXPECT_EQ(whole.compare(0, prefix.size(), prefix), 0) << prefix;
#endif
}

// A directory swapped for a link to elsewhere just before the walk reaches
// it: the walk enters what it opened and reports it by its real path, never
// as the old directory's.
TEST(Program, DirectorySwappedForALinkDuringTheWalk) {
#ifndef __linux__
  GTEST_SKIP() << "needs fanotify";
#else
  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
    TempDir t;
    const fs::path tree = t.path() / "tree";
    const fs::path outside = t.path() / "outside";
    WriteFile(tree / "s04" / "x.xml", "x");
    WriteFile(tree / "s05" / "y.xml", "x");
    WriteFile(outside / "o.xml", "x");
    OpenInterceptor interceptor({tree}, [&](const std::string& path) {
      if (path != (tree / "s04").string()) return;
      fs::rename(tree / "s05", t.path() / "old05");
      fs::create_directory_symlink(outside, tree / "s05");
    });
    if (!interceptor.Works()) GTEST_SKIP() << "cannot use fanotify here";
    EXPECT_EQ(RunIn(tree, kExe), 2);
    EXPECT_EQ(ReadFile(tree / "result.txt"),
              "ParseError : x.xml Line:1, Col:1 '<' expected\n"
              "CheckFile:" + (tree / "s04").string() + "\\x.xml Fail~~\n"
              "ParseError : o.xml Line:1, Col:1 '<' expected\n"
              "CheckFile:" + outside.string() + "\\o.xml Fail~~\n"
              "Total 2 Files Verification Failed");
  }
#endif
}

// A directory moved elsewhere while the walk is inside it: ".." then leads
// to its new parent, which the walk tells by its identity from the one it
// came from, and it goes back by the path instead (c.xml is found). The
// moved directory, met again, is not walked twice.
TEST(Program, DirectoryMovedWhileTheWalkIsInside) {
#ifndef __linux__
  GTEST_SKIP() << "needs fanotify";
#else
  TempDir t;
  const fs::path& root = t.path();
  WriteFile(root / "a" / "b" / "x.xml", "x");
  WriteFile(root / "a" / "c.xml", "x");
  fs::create_directory(root / "elsewhere");
  WriteFile(root / "z.xml", "x");
  // Once b is being opened: the walk then enters it where it is now.
  OpenInterceptor interceptor({root / "a"}, [&](const std::string& path) {
    if (path == (root / "a" / "b").string()) fs::rename(root / "a" / "b", root / "elsewhere" / "b");
  });
  if (!interceptor.Works()) GTEST_SKIP() << "cannot use fanotify here";
  EXPECT_EQ(RunIn(root, kExe), 3);
  EXPECT_EQ(ReadFile(root / "result.txt"),
            "ParseError : x.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + (root / "a" / "b").string() + "\\x.xml Fail~~\n"
            "ParseError : c.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + (root / "a").string() + "\\c.xml Fail~~\n"
            "ParseError : z.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + root.string() + "\\z.xml Fail~~\n"
            "Total 3 Files Verification Failed");
#endif
}

// A file system gives a removed directory's number to the next one made (ext4
// does at once). Makes directories `prefix`0, 1, ... in `dir` until one has
// the number of `old`, and returns its name; empty when none has, after
// 100. The others stay, so that the number is not taken by them.
std::string DirectoryWithTheNumberOf(const platform::DirIdentity& old, const fs::path& dir, const std::string& prefix) {
  for (int i = 0; i < 100; ++i) {
    const std::string name = prefix + std::to_string(i);
    fs::create_directory(dir / name);
    platform::OpenedDir made;
    if (made.Open((dir / name).string()) != platform::DirStatus::kOk) return "";
    if (made.Identity().volume == old.volume && made.Identity().index == old.index) return name;
  }
  return "";
}

// Whether this runs under Wine, which gives a file the host's inode number
// as its id, without the count of reuses that NTFS keeps in it.
bool UnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

// A directory's identity is the same however it is asked for; and a
// directory that has a removed one's number is another directory.
TEST(DirIdentity, TellsADirectoryFromOneThatTookItsNumber) {
  TempDir t;
  fs::create_directory(t.path() / "old");
  platform::OpenedDir dir;
  ASSERT_EQ(dir.Open((t.path() / "old").string()), platform::DirStatus::kOk);
  const platform::DirIdentity old = dir.Identity();
  dir.Release();
  fs::remove(t.path() / "old");
  const std::string name = DirectoryWithTheNumberOf(old, t.path(), "new");
  if (name.empty()) GTEST_SKIP() << "this file system gave no new directory the removed one's number";
  platform::OpenedDir made;
  ASSERT_EQ(made.Open((t.path() / name).string()), platform::DirStatus::kOk);
  const fs::path before = fs::current_path();
  ASSERT_TRUE(made.Enter());
  platform::DirIdentity current;
  EXPECT_TRUE(platform::GetCurrentDirIdentity(current));
  fs::current_path(before);
  EXPECT_TRUE(current == made.Identity());
  if (UnderWine()) GTEST_SKIP() << "Wine's file ids are the host's inode numbers, with no count of reuses";
  EXPECT_FALSE(made.Identity() == old);
}

// A directory removed after it was walked, and one that the walk has yet to
// reach replaced by a new one with the removed one's number: the new one is
// walked all the same. (a holds no file to check: one in flight would keep
// a's number taken until it is checked.)
TEST(Program, NewDirectoryWithARemovedOnesNumber) {
#ifndef __linux__
  GTEST_SKIP() << "needs fanotify";
#else
  TempDir t;
  const fs::path tree = t.path() / "tree";
  fs::create_directories(tree / "a" / "empty");
  WriteFile(tree / "b" / "y.xml", "x");
  WriteFile(tree / "c" / "old.xml", "x");
  platform::OpenedDir a;
  ASSERT_EQ(a.Open((tree / "a").string()), platform::DirStatus::kOk);
  const platform::DirIdentity old = a.Identity();
  a.Release();
  // Once b is being opened (a was walked): a and c go, and a new c comes
  // with a's number.
  std::atomic<bool> reused = false;  // set by the interceptor's thread
  OpenInterceptor interceptor({tree}, [&](const std::string& path) {
    if (path != (tree / "b").string()) return;
    // Each removed by its name: listing a or c would open it, and wait for
    // this very callback.
    for (const char* entry : {"a/empty", "a", "c/old.xml", "c"}) fs::remove(tree / entry);
    const std::string name = DirectoryWithTheNumberOf(old, t.path(), "spare");
    if (name.empty()) return;
    fs::rename(t.path() / name, tree / "c");
    WriteFile(tree / "c" / "z.xml", "x");
    reused = true;
  });
  if (!interceptor.Works()) GTEST_SKIP() << "cannot use fanotify here";
  const int status = RunIn(tree, kExe);
  if (!reused) GTEST_SKIP() << "this file system gave no new directory the removed one's number";
  EXPECT_EQ(status, 2);
  EXPECT_EQ(ReadFile(tree / "result.txt"),
            "ParseError : y.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + (tree / "b").string() + "\\y.xml Fail~~\n"
            "ParseError : z.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + (tree / "c").string() + "\\z.xml Fail~~\n"
            "Total 2 Files Verification Failed");
#endif
}

// Memory that runs out while one file is read fails that file alone, with an
// empty error text, and the walk goes on. deep.xml, 4 million nested elements
// of UTF-16 (24 MB, read in place), fits the limit but the elements do not:
// whatever a reader keeps for each open element, at least 4 bytes of it.
TEST(Program, OutOfMemoryFailsOnlyThatFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no address space limit here";
#else
  const std::string why = testutil::WhyLimitsDoNotApply(true);
  if (!why.empty()) GTEST_SKIP() << why;
  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
    TempDir t;
    const fs::path& root = t.path();
    WriteFile(root / "a.xml", "x");
    std::u16string deep = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    for (int i = 0; i < 4'000'000; ++i) deep += u"<a>";
    WriteFile(root / "deep.xml", testutil::Utf16(deep, false));
    WriteFile(root / "z.xml", "x");
    EXPECT_EQ(RunIn(root, "ulimit -v 40000 && " + kExe), 3);
    const std::string r = root.string();
    EXPECT_EQ(ReadFile(root / "result.txt"),
              "ParseError : a.xml Line:1, Col:1 '<' expected\n"
              "CheckFile:" + r + "\\a.xml Fail~~\n"
              "ParseError : \n"
              "CheckFile:" + r + "\\deep.xml Fail~~\n"
              "ParseError : z.xml Line:1, Col:1 '<' expected\n"
              "CheckFile:" + r + "\\z.xml Fail~~\n"
              "Total 3 Files Verification Failed");
  }
#endif
}

// Under an address-space limit (ulimit -v, as containers and batch
// systems set it) every job count gives the report and the status of one
// job at that limit. At the lowest limit at which one job gives the report
// it gives without one, a 48 MB file and one whose million open elements
// take memory beside its buffer fit one after the other but not side by
// side: whichever ran short beside the other is read again alone, with the
// workers stopped, their stacks unmapped and what they freed returned. Just
// below (250 KB), one job fails one of them for memory, and so must every
// job count.
TEST(Program, EveryJobCountGivesOneJobsReportUnderAnAddressSpaceLimit) {
#ifdef _WIN32
  GTEST_SKIP() << "no address space limit here";
#else
  const std::string why = testutil::WhyLimitsDoNotApply(true);
  if (!why.empty()) GTEST_SKIP() << why;
  TempDir t;
  const fs::path root = t.path() / "tree";
  WriteFile(root / "a.xml", "<a>" + std::string(48 << 20, ' ') + "</a>");
  std::string nested;
  for (int i = 0; i < 1'000'000; ++i) nested += "<b>";
  for (int i = 0; i < 1'000'000; ++i) nested += "</b>";
  WriteFile(root / "b.xml", nested);
  for (int i = 0; i < 40; ++i) WriteFile(root / ("c" + std::to_string(i) + ".xml"), testutil::Large(i % 4 ? "<c/>" : "<c>"));
  WriteFile(root / "sub" / "d.xml", "x");
  const auto run = [&](int limitKb) {
    const int status = RunIn(root, "ulimit -v " + std::to_string(limitKb) + " && " + kExe + " 2> ../err.txt");
    return std::to_string(status) + "\n" + ReadFile(root / "result.txt") + "\n" + ReadFile(t.path() / "err.txt");
  };
  std::string unlimited;
  {
    const Jobs j(1);
    unlimited = run(1 << 30);
  }
  ASSERT_EQ(unlimited.substr(0, 3), "11\n") << unlimited;
  int enough = 400'000;  // KB: one job gives the unlimited report at this limit, and not at `short_`
  int short_ = 10'000;
  while (enough - short_ > 250) {
    const int middle = (enough + short_) / 2;
    const Jobs j(1);
    (run(middle) == unlimited ? enough : short_) = middle;
  }
  for (const int limit : {enough, short_}) {
    std::string alone;
    for (const int jobs : {1, 2, 8, 64}) {
      const Jobs j(jobs);
      const std::string got = run(limit);
      if (jobs == 1) {
        alone = got;
      } else {
        EXPECT_EQ(got, alone) << "at " << limit << " KB, with " << jobs << " jobs";
      }
    }
  }
#endif
}

// Memory that runs out for the walk's own state (its levels, the
// directories it visited, the paths) in 20,000 nested directories: the
// directory it could not take on gets its line, the walk goes on above it,
// the report ends with the total, and the run, which did not check the
// whole tree, exits 255 with its line on standard error.
TEST(Program, OutOfMemoryForTheWalkItself) {
#ifdef _WIN32
  GTEST_SKIP() << "no address space limit here";
#else
  const std::string why = testutil::WhyLimitsDoNotApply(true);
  if (!why.empty()) GTEST_SKIP() << why;
  TempDir t;
  WriteFile(t.path() / "a.xml", "x");
  WriteFile(t.path() / "z.xml", "x");
  int dir = open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 20'000 && dir >= 0; ++level) {
    ASSERT_EQ(mkdirat(dir, "d", 0755), 0);
    const int next = openat(dir, "d", O_RDONLY | O_DIRECTORY);
    close(dir);
    dir = next;
  }
  ASSERT_GE(dir, 0);
  close(dir);
  const std::string r = t.path().string();
  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
    EXPECT_EQ(RunIn(t.path(), "ulimit -v 10000 && " + kExe + " 2> ../err-" + std::to_string(jobs) + ".txt"), 255);
    EXPECT_EQ(ReadFile(t.path() / "result.txt"),
              "ParseError : a.xml Line:1, Col:1 '<' expected\n"
              "CheckFile:" + r + "\\a.xml Fail~~\n"
              "Can't Change Directory to d\n"
              "ParseError : z.xml Line:1, Col:1 '<' expected\n"
              "CheckFile:" + r + "\\z.xml Fail~~\n"
              "Total 2 Files Verification Failed");
    EXPECT_EQ(ReadFile(t.path().parent_path() / ("err-" + std::to_string(jobs) + ".txt")),
              "xmlsweep: directories left unchecked for lack of resources (too many open files, or memory);"
              " see their lines in result.txt\n");
    fs::remove(t.path().parent_path() / ("err-" + std::to_string(jobs) + ".txt"));
  }
  // rm goes down a level at a time; TempDir's clean-up would take minutes
  // over paths this long.
  EXPECT_EQ(RunIn(t.path(), "rm -rf d"), 0);
#endif
}

// 5,000 directories entered one inside the other through links, under the
// common limit of 1024 open files: the walk holds a bounded number of them
// and reports all three failing files. With no descriptor to spare at all,
// a directory that cannot be listed for it is reported, and the run fails.
TEST(Program, OpenFileLimit) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX descriptors and links";
#else
  const std::string why = testutil::WhyLimitsDoNotApply(false);
  if (!why.empty()) GTEST_SKIP() << why;
  TempDir t;
  const fs::path tree = t.path() / "tree";
  const fs::path chain = tree / ".chain";  // not entered but through the links
  constexpr int kLevels = 5000;
  const auto level = [&](int i) { return "d" + std::to_string(i); };
  for (int i = 0; i < kLevels; ++i) {
    fs::create_directories(chain / level(i));
    if (i + 1 < kLevels) fs::create_directory_symlink("../" + level(i + 1), chain / level(i) / "next");
  }
  for (const int i : {0, kLevels / 2, kLevels - 1}) WriteFile(chain / level(i) / "x.xml", "x");
  fs::create_directory_symlink(".chain/d0", tree / "start");
  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
    EXPECT_EQ(RunIn(tree, "ulimit -n 1024 && " + kExe), 3);
    std::string expected;
    for (const int i : {kLevels - 1, kLevels / 2, 0}) {
      expected += "ParseError : x.xml Line:1, Col:1 '<' expected\n"
                  "CheckFile:" + (chain / level(i)).string() + "\\x.xml Fail~~\n";
    }
    EXPECT_EQ(ReadFile(tree / "result.txt"), expected + "Total 3 Files Verification Failed");

    // Standard input, output, error and the report: nothing else may be open
    // (descriptors inherited from above 3 do not count against the limit).
    EXPECT_EQ(RunIn(tree, "(exec 3>&-; ulimit -n 4 && exec " + kExe + ") 2> ../err.txt"), 255);
    EXPECT_EQ(ReadFile(tree / "result.txt"), "Can't Change Directory to .\nTotal 0 Files Verification Failed");
    EXPECT_EQ(ReadFile(t.path() / "err.txt"),
              "xmlsweep: directories left unchecked for lack of resources (too many open files, or memory);"
              " see their lines in result.txt\n");
  }
#endif
}

// Files in flight hold descriptors: a file that finds none left is opened
// again once they are closed, so that "can not open file" never depends on
// what else was being read.
TEST(Program, DescriptorsHeldByFilesInFlight) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX descriptors";
#else
  const std::string why = testutil::WhyLimitsDoNotApply(false);
  if (!why.empty()) GTEST_SKIP() << why;
  TempDir t;
  std::string expected;
  for (int i = 10; i < 70; ++i) {
    const std::string name = "f" + std::to_string(i) + ".xml";
    WriteFile(t.path() / name, "x" + testutil::Large(""));  // the same error
    expected += "ParseError : " + name + " Line:1, Col:1 '<' expected\n"
                "CheckFile:" + t.path().string() + "\\" + name + " Fail~~\n";
  }
  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
    EXPECT_EQ(RunIn(t.path(), "(exec 3>&-; ulimit -n 10 && exec " + kExe + ")"), 60);
    EXPECT_EQ(ReadFile(t.path() / "result.txt"), expected + "Total 60 Files Verification Failed");
  }
#endif
}

// A listing that breaks off with an error (strace makes one getdents64 call
// fail: the start's second, the start's first, a subdirectory's first)
// leaves its directory unchecked with its line in the report, never a
// shorter listing that passes; the run fails, with a line that says why.
TEST(Program, ListingThatBreaksOff) {
#ifndef __linux__
  GTEST_SKIP() << "needs strace's fault injection";
#else
  const std::string why = testutil::WhyNoFaultInjection();
  if (!why.empty()) GTEST_SKIP() << why;
  TempDir t;
  const fs::path tree = t.path() / "tree";
  WriteFile(tree / "a" / "x.xml", "x");
  WriteFile(tree / "y.xml", "x");
  WriteFile(tree / "z.xml", "x");
  const std::string failed =
      "xmlsweep: directories left unchecked: the system failed while listing them (an input/output error, or a"
      " file system gone stale or disconnected); see their lines in result.txt\n";
  const std::string lacked =
      "xmlsweep: directories left unchecked for lack of resources (too many open files, or memory);"
      " see their lines in result.txt\n";
  const std::string startUnchecked = "Can't Change Directory to .\nTotal 0 Files Verification Failed";
  const std::string r = tree.string();
  struct Case {
    const char* injected;
    std::string report;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"EIO:when=2", startUnchecked, failed},
      {"ENOMEM:when=1", startUnchecked, lacked},
      {"ESTALE:when=3",
       "Can't Change Directory to a\n"
       "ParseError : y.xml Line:1, Col:1 '<' expected\n"
       "CheckFile:" + r + "\\y.xml Fail~~\n"
       "ParseError : z.xml Line:1, Col:1 '<' expected\n"
       "CheckFile:" + r + "\\z.xml Fail~~\n"
       "Total 2 Files Verification Failed",
       failed},
  };
  for (const Case& c : cases) {
    // LeakSanitizer's check at the end would trace the tool too, which
    // strace already does.
    EXPECT_EQ(RunIn(tree, std::string("ASAN_OPTIONS=detect_leaks=0 strace -o /dev/null -e inject=getdents64:error=") +
                              c.injected + " " + kExe + " 2> ../err.txt"),
              255)
        << c.injected;
    EXPECT_EQ(ReadFile(tree / "result.txt"), c.report) << c.injected;
    EXPECT_EQ(ReadFile(t.path() / "err.txt"), c.err) << c.injected;
  }
#endif
}

// XMLSWEEP_JOBS takes a decimal number from 1 to 256 and nothing else; any
// other value is named once on standard error and ignored, and the report
// is the same whatever the value.
TEST(Program, JobCountsThatAreNoNumberAreNamed) {
  TempDir t;
  WriteFile(t.path() / "a.xml", "x");
  WriteFile(t.path() / "b.xml", testutil::Large("<b>"));
  const std::string r = t.path().string();
  const std::string report = Report("ParseError : a.xml Line:1, Col:1 '<' expected\n"
                                    "CheckFile:" + r + "\\a.xml Fail~~\n"
                                    "ParseError : b.xml Line:2, Col:4 Error reading element value\n"
                                    "CheckFile:" + r + "\\b.xml Fail~~\n"
                                    "Total 2 Files Verification Failed");
  const std::vector<std::string> taken = {"1", "4", "256"};
  const std::vector<std::string> ignored = {"0", "257", "4x", "", " 4", "4 ", "+4", "-1", "08", "1e2",
                                            "99999999999999999999"};
  for (const std::vector<std::string>* values : {&taken, &ignored}) {
    for (const std::string& value : *values) {
      SCOPED_TRACE("\"" + value + "\"");
      // Windows has no variable set to nothing: "" removes it.
      if (testutil::kWindows && value.empty()) continue;
      const testutil::ScopedEnv jobs("XMLSWEEP_JOBS", value);
      const testutil::Output o =
          testutil::RunCapturing(t.path(), testutil::kWindows ? kExe : "XMLSWEEP_JOBS='" + value + "' " + kExe);
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(ReportIn(t.path()), report);
      EXPECT_EQ(o.err, values == &taken ? ""
                                        : testutil::TextLines("xmlsweep: XMLSWEEP_JOBS=\"" + value +
                                                              "\" is ignored: it takes a number from 1 to 256\n"));
    }
  }
}

// A report that outgrows the file size limit is a report that could not be
// written (255, and the line that says so), not a run killed by SIGXFSZ;
// what is on disk is the report's beginning.
TEST(Program, FileSizeLimitIsAWriteError) {
#ifdef _WIN32
  GTEST_SKIP() << "no file size limit here";
#else
  TempDir t;
  std::string whole;
  for (int i = 100; i < 200; ++i) {
    const std::string name = "f" + std::to_string(i) + ".xml";
    WriteFile(t.path() / "tree" / name, "x");
    whole += "ParseError : " + name + " Line:1, Col:1 '<' expected\n"
             "CheckFile:" + (t.path() / "tree").string() + "\\" + name + " Fail~~\n";
  }
  for (const int jobs : kJobCounts) {
    SCOPED_TRACE(jobs);
    const Jobs j(jobs);
    // 4 blocks of 512 bytes (sh's unit): a fraction of the report.
    EXPECT_EQ(RunIn(t.path() / "tree", "ulimit -f 4 && " + kExe + " 2> ../err.txt"), 255);
    EXPECT_EQ(ReadFile(t.path() / "err.txt"), "xmlsweep: error writing result.txt\n");
    const std::string onDisk = ReadFile(t.path() / "tree" / "result.txt");
    EXPECT_EQ(onDisk.size(), 2048u);
    EXPECT_EQ(whole.compare(0, onDisk.size(), onDisk), 0);
  }
#endif
}

// result.txt removed, or replaced by another file, while the run goes on:
// its report is gone, and the run must not send the reader to it. The run
// says so and exits 255.
TEST(Program, ReportRemovedOrReplacedDuringTheRun) {
#ifndef __linux__
  GTEST_SKIP() << "needs fanotify (and on Windows the report cannot be removed while it is written)";
#else
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    TempDir t;
    WriteFile(t.path() / "a.xml", "x");
    WriteFile(t.path() / "sub" / "b.xml", "x");
    OpenInterceptor interceptor({t.path()}, [&](const std::string& path) {
      if (path != (t.path() / "sub").string()) return;
      if (replaced) {
        std::ofstream(t.path().parent_path() / (t.path().filename().string() + ".other")) << "other";
        fs::rename(t.path().parent_path() / (t.path().filename().string() + ".other"), t.path() / "result.txt");
      } else {
        fs::remove(t.path() / "result.txt");
      }
    });
    if (!interceptor.Works()) GTEST_SKIP() << "cannot use fanotify here";
    EXPECT_EQ(RunIn(t.path(), kExe + " 2> ../err.txt"), 255);
    EXPECT_EQ(ReadFile(t.path().parent_path() / "err.txt"),
              "xmlsweep: result.txt was removed or replaced during the run; its report is lost\n");
    EXPECT_EQ(ReadFile(t.path() / "result.txt"), replaced ? "other" : "");
  }
#endif
}

// Arguments change nothing, but one line on standard error says that they
// are ignored and which directory is checked (its name with a control byte
// as "?" in the report, by its number on standard error).
TEST(Program, ArgumentsAreIgnoredAndSaidSo) {
  TempDir t;
  const fs::path dir = t.path() / testutil::ByPlatform("st\nart", "start");
  WriteFile(dir / "x.xml", "x");
  EXPECT_EQ(RunIn(dir, kExe + " src/ --help 2> err.txt"), 1);
  const std::string inReport = (t.path() / testutil::ByPlatform("st?art", "start")).string();
  const std::string shown = (t.path() / testutil::ByPlatform("st<U+000A>art", "start")).string();
  EXPECT_EQ(ReportIn(dir), Report("ParseError : x.xml Line:1, Col:1 '<' expected\n"
                                  "CheckFile:" + inReport + "\\x.xml Fail~~\n"
                                  "Total 1 Files Verification Failed"));
  EXPECT_EQ(ReadFile(dir / "err.txt"),
            testutil::TextLines("xmlsweep: arguments are ignored; checking the current directory " + shown + "\n"));
}

// Rules nobody chose give no verdicts: the run does not start, and the
// report of the last run stays as it was.
TEST(Program, UnknownRulesStopTheRunBeforeTheReport) {
  TempDir t;
  WriteFile(t.path() / "x.xml", "<a/>");
  WriteFile(t.path() / "result.txt", "old");
  {
    const testutil::ScopedEnv rules("XMLSWEEP_RULES", "XML");
    EXPECT_EQ(RunIn(t.path(), kExe + " > out.txt 2> err.txt"), ExitStatusFor(-1));
  }
  EXPECT_EQ(ReadFile(t.path() / "result.txt"), "old");
  EXPECT_EQ(ReadFile(t.path() / "out.txt"), "");
  EXPECT_EQ(ReadFile(t.path() / "err.txt"), testutil::TextLines("xmlsweep: XMLSWEEP_RULES must be own or xml, not XML\n"));
  const testutil::ScopedEnv rules("XMLSWEEP_RULES", "own");
  EXPECT_EQ(RunIn(t.path(), kExe), 0);
  EXPECT_EQ(ReportIn(t.path()), Report("Total 0 Files Verification Failed"));
}

// The sample tree the README runs the tool on.
TEST(Program, SampleTree) {
  TempDir t;
  const fs::path root = t.path() / "examples";
  fs::copy(testutil::BuiltPath(XMLSWEEP_EXAMPLES), root, fs::copy_options::recursive);
  fs::remove(root / "result.txt");
  EXPECT_EQ(RunIn(root, kExe), 4);
  const std::string broken = (root / "broken").string();
  EXPECT_EQ(ReportIn(root),
            Report("ParseError : mismatched.xml Line:3, Col:13 Error reading end tag\n"
                   "CheckFile:" + broken + "\\mismatched.xml Fail~~\n"
                   "ParseError : mixed.xml Line:3, Col:3 "
                   "Error reading element value, both cdata and child element exist\n"
                   "CheckFile:" + broken + "\\mixed.xml Fail~~\n"
                   "ParseError : unclosed.html Line:4, Col:3 Error reading end tag\n"
                   "CheckFile:" + broken + "\\unclosed.html Fail~~\n"
                   "ParseError : broken-attribute.xml Line:2, Col:16 "
                   "Error reading attributes value, expecting quotation\n"
                   "CheckFile:" + (root / "config").string() + "\\broken-attribute.xml Fail~~\n"
                   "Total 4 Files Verification Failed"));
}

}  // namespace
