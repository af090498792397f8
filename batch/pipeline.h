// Checking files in parallel behind the walk, with the report unchanged.
//
// Three stages, as in a pipeline whose ends run in order: the walk (in the
// thread that calls the functions below) lists, decides and opens, and
// hands each outcome over in its order; workers read and check the files,
// any of them in any order; and the same calling thread writes each outcome
// (the sink, the progress line, the counts) in the walk's order, as soon as
// every earlier one is written. So the sink is called as by a walk in one
// thread, and a run killed from outside leaves a prefix of its report.
//
// Who owns what: an outcome and its open file belong to the walk until it
// is handed over, then to the one worker that took it until it is marked
// done, then to the writer. At most a fixed number of outcomes are in
// flight (each holding a descriptor until it is read), and the buffers of
// the files being read share one memory budget.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "memory_budget.h"
#include "batch/walk.h"
#include "platform/platform.h"

namespace batch {

class Pipeline {
 public:
  // Up to `workers` threads, the first started for the first file large
  // enough to hand over, each other when a file waits that no running
  // worker has taken. Outcomes go to `sink` and `progress` (may be
  // null) and are counted into `result` (checked, failures).
  // Files are read by `rules`.
  Pipeline(int workers, xml::Rules rules, const OutcomeSink& sink, Progress* progress, WalkResult& result);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The file `outcome` names, opened and examined by the walk as `file`,
  // which it takes. A small file is checked at once, in this thread (using
  // `outcome` as it likes); a larger one goes to a worker.
  void Check(Outcome& outcome, platform::InputFile& file);
  // An outcome the walk decided itself: a file that could not be opened, a
  // directory not checked, the way lost.
  void Add(const Outcome& outcome);
  // The walk is in the directory `dir` now: shown on the progress line in
  // its turn.
  void Moved(const std::string& dir);
  // Whether anything handed over is not written yet (a file may hold a
  // descriptor and memory until it is).
  bool Busy() const { return head_.load(std::memory_order_relaxed) != tail_; }
  // Waits for everything handed over and writes it.
  void Finish();

 private:
  enum class State : std::uint8_t { kFree, kQueued, kDone };
  struct Item {
    std::atomic<State> state{State::kFree};
    bool marker = false;  // only a directory for the progress line, in `outcome.dir`
    Outcome outcome;
    platform::InputFile file;
  };

  Item& At(std::uint64_t sequence) { return items_[sequence % items_.size()]; }
  // The next free item, once the one a whole window back is written.
  Item& Reserve();
  // Hands the reserved item over (`queued`: for a worker to check).
  void Publish(bool queued);
  void StartWorker();
  void Work();
  // Writes an outcome, or for a `marker` shows its directory.
  void Write(const Outcome& outcome, bool marker);
  // Writes the outcomes at the head that are done.
  void WriteReady();
  // Waits until the outcome `sequence` is done, or an earlier one that is
  // not done yet. Wakes the workers first: files may wait for them.
  void WaitFor(std::uint64_t sequence);
  // Wakes every sleeping worker if a file waits.
  void WakeAll();

  const OutcomeSink& sink_;
  Progress* const progress_;
  WalkResult& result_;
  const int maxWorkers_;
  const xml::Rules rules_;
  MemoryBudget budget_;
  std::vector<Item> items_;  // a ring: the sequence number modulo its size
  // Sequence numbers: outcomes before head_ are written, those from head_
  // to tail_ in flight; workers take queued ones from claimed_ on.
  std::atomic<std::uint64_t> head_{0};
  std::uint64_t tail_ = 0;     // changed under mutex_
  std::uint64_t claimed_ = 0;  // under mutex_
  std::mutex mutex_;
  std::condition_variable work_;  // a file to check, or stop
  std::condition_variable done_;  // the head is done
  int sleeping_ = 0;              // workers waiting on work_, under mutex_
  static constexpr std::uint64_t kNobody = ~std::uint64_t{0};
  std::atomic<std::uint64_t> writerWaitsFor_{kNobody};  // the item whose worker wakes the writer
  bool stopping_ = false;  // under mutex_
  std::vector<platform::Thread> workers_;
  bool startFailed_ = false;
};

inline constexpr int kMaxWorkers = 256;  // as WorkerCount says

}  // namespace batch
