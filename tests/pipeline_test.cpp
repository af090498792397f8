// The walk with workers, called in the process: the sink sees what a walk in
// one thread hands it, in the same order, from the calling thread, one
// outcome at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "batch/walk.h"
#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::WriteFile;
namespace fs = std::filesystem;

// An outcome as one line, every field the sink may read.
std::string Line(const batch::Outcome& o) {
  return std::to_string(static_cast<int>(o.verdict)) + "|" + o.name + "|" + o.dir + "|" + o.path + "|" +
         o.errorText + "|" + std::to_string(o.error.line) + ":" + std::to_string(o.error.column) + "|" +
         o.error.text + "|" + o.error.excerpt;
}

struct Seen {
  std::vector<std::string> lines;
  batch::WalkResult result;
};

// Runs `walk` with a sink that records each outcome, and fails the test when
// the sink is called from another thread or for two outcomes at once.
template <typename Walk>
Seen Record(Walk walk) {
  Seen seen;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> inside{0};
  seen.result = walk([&](const batch::Outcome& o) {
    EXPECT_EQ(++inside, 1) << "the sink was called for two outcomes at once";
    EXPECT_EQ(std::this_thread::get_id(), caller) << "the sink was called from a worker";
    seen.lines.push_back(Line(o));
    --inside;
  });
  return seen;
}

void ExpectSame(const Seen& alone, const Seen& workers) {
  EXPECT_EQ(workers.lines, alone.lines);
  EXPECT_EQ(workers.result.failures, alone.result.failures);
  EXPECT_EQ(workers.result.checked, alone.result.checked);
  EXPECT_EQ(workers.result.dirsNotChecked, alone.result.dirsNotChecked);
  EXPECT_EQ(workers.result.Complete(), alone.result.Complete());
}

// A tree of passing and failing files, a directory given twice and a file
// given by its path: xmlsweep-check's way in.
TEST(Workers, CheckPathsHandsOnWhatOneThreadWould) {
  TempDir t;
  for (int d = 0; d < 4; ++d) {
    for (int f = 0; f < 40; ++f) {
      WriteFile(t.path() / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".xml"),
                testutil::Large(f % 3 == 0 ? "<a/>" : std::string(static_cast<std::size_t>(f), '<')));
    }
  }
  WriteFile(t.path() / "given.txt", testutil::Large("<a>\n<b>\n</a>"));
  const std::vector<std::string> paths = {(t.path() / "d1").string(), (t.path() / "given.txt").string(),
                                          t.path().string(), (t.path() / "missing.xml").string()};
  const Seen alone = Record([&](const batch::OutcomeSink& sink) { return batch::CheckPaths(paths, sink, nullptr, 1); });
  ASSERT_EQ(alone.result.checked, 162u);
  for (const int workers : {2, 8}) {
    SCOPED_TRACE(workers);
    ExpectSame(alone, Record([&](const batch::OutcomeSink& sink) {
                 return batch::CheckPaths(paths, sink, nullptr, workers);
               }));
  }
}

// The same for CheckDirectory, with a directory that cannot be entered
// among the files.
TEST(Workers, CheckDirectoryHandsOnWhatOneThreadWould) {
  TempDir t;
  for (int f = 0; f < 100; ++f) {
    WriteFile(t.path() / ("f" + std::to_string(f) + ".xml"), f % 3 ? testutil::Large(f % 2 ? "x" : "<a/>") : "x");
  }
  const fs::path from = fs::current_path();
  const Seen alone =
      Record([&](const batch::OutcomeSink& sink) { return batch::CheckDirectory(t.path().string().c_str(), sink, nullptr, 1); });
  EXPECT_EQ(fs::current_path(), from);
  for (const int workers : {2, 8}) {
    SCOPED_TRACE(workers);
    ExpectSame(alone, Record([&](const batch::OutcomeSink& sink) {
                 return batch::CheckDirectory(t.path().string().c_str(), sink, nullptr, workers);
               }));
    EXPECT_EQ(fs::current_path(), from);
  }
}

}  // namespace
