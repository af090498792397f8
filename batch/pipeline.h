// Checking files behind the walk, in parallel, with the report unchanged.
//
// Three stages, as in a pipeline whose ends run in order:
// - the walk, in the thread that calls the functions below, lists each
//   directory and decides what each entry is. It hands each file to check
//   over by its name, in batches of entries, with its directory, which the
//   pipeline holds open for it; what the walk decides itself (a file that
//   is no regular file, a directory not checked, the way lost) and the
//   progress line's moves go into the batch too, in their place;
// - workers take the files one at a time, the earliest first, and open,
//   read and check each by its name in the directory held;
// - the calling thread writes each outcome (the sink, the progress line,
//   the counts) in the walk's order as soon as it and every earlier one
//   are done.
// So the sink is called as by a walk in one thread, and a run killed from
// outside leaves a prefix of its report. An entry that the calling thread
// checks and writes before the walk goes on (with one job, every entry; a
// file whose directory cannot be held) does not enter the ring: once all
// handed over before it is written, it is checked in the walk's outcome
// and written at once. With one job there is no worker, nothing is held
// and the ring stays empty, so no lock is taken.
//
// The protocol. Batches sit in a ring of slots, each slot numbered by a
// sequence number (the ring's index is the number modulo its size):
//   [head_, tail_)  published: handed over, not written yet;
//   tail_           the batch the walk fills, if it has room
//                   (tail_ - head_ < size), which only the walk touches.
// Everything that threads share is read and changed under mutex_ alone:
// the numbers, each slot's claim cursor, each task's done flag, and who
// sleeps. A worker claims the next file under the lock and then owns that
// one task until it marks it done, under the lock again; nothing else of a
// slot is changed while it is published. The calling thread writes a task
// once it has seen it done under the lock (no worker touches it after
// that), and frees a slot written whole, under the lock, before the walk
// fills it again. The calling thread may also claim a file, as a worker
// does, rather than sleep while it waits. A file that lacked resources
// beside the others (a descriptor, memory) is marked and checked again
// alone by the calling thread when it comes to write it: the workers are
// stopped first, their stacks unmapped and what they freed returned, so it
// finds what one job would find.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "memory_budget.h"
#include "batch/walk.h"
#include "platform/platform.h"
#include "xml/document.h"

namespace batch {

class Pipeline {
 public:
  // Up to `workers` threads (fewer under an address-space limit: see
  // pipeline.cpp), started as files wait for them. Outcomes go to `sink`
  // and `progress` (may be null) and are counted into `result` (checked,
  // failures). Files are read by `rules`, their failures kept as `keep` says.
  Pipeline(int workers, xml::Rules rules, xml::Keep keep, const OutcomeSink& sink, Progress* progress,
           WalkResult& result);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The file `outcome.name` of the current directory, listed as a link or
  // not (`link`), to be checked; `outcome` has its names. Checked at once,
  // its verdict and error are set in `outcome`.
  void Check(Outcome& outcome, bool link);
  // An outcome the walk decided itself.
  void Add(const Outcome& outcome);
  // The walk is in the directory `dir` now: shown on the progress line in
  // its turn.
  void Moved(const std::string& dir);
  // The walk is about to change the current directory.
  void Leaving() { here_.reset(); }
  // Writes everything handed over and stops the workers, so that the walk
  // alone holds memory and descriptors. False when nothing was in flight or
  // held and no worker ran: trying again alone would change nothing.
  bool Quiesce();
  // Waits for everything handed over and writes it.
  void Finish();

 private:
  struct Task {
    enum class Kind : std::uint8_t { kFile, kDecided, kMoved };
    Kind kind = Kind::kDecided;
    bool link = false;   // kFile: the listing gave the name as a link
    bool retry = false;  // kFile: it lacked resources beside other files; checked again alone
    bool done = false;   // checked (kFile), or needs no check; under mutex_ once published
    // kFile: where its name is looked up; null: the current directory, so
    // it is checked before the walk moves on. Only the calling thread copies
    // or resets it.
    std::shared_ptr<platform::HeldDir> dir;
    Outcome outcome;  // kMoved: the directory in outcome.dir
  };
  struct Slot {
    // Filled by the walk while the slot is at tail_, then fixed until it is
    // written; the calling thread clears it under mutex_.
    std::vector<Task> tasks;  // [0, count) in use; kept, with their strings' capacity
    std::size_t count = 0;
    std::size_t files = 0;  // of them kFile
    // Under mutex_ from the moment the slot is published.
    std::size_t next = 0;  // tasks before it are claimed or need no worker
    // Only the calling thread's: tasks before it are written.
    std::size_t written = 0;
  };

  Slot& At(std::uint64_t sequence) { return slots_[sequence % slots_.size()]; }
  // The slot at tail_ for the walk to fill, once there is room.
  Slot& Open();
  // Whether the walk has begun to fill the slot at tail_.
  bool Filling() const;
  // Appends a task to the slot at tail_.
  Task& Append(Task::Kind kind, const Outcome& outcome);
  // Hands the slot at tail_ over, if it has anything, and writes what is ready.
  void Publish();
  // The current directory held for workers, or null when it cannot be.
  std::shared_ptr<platform::HeldDir> Here();
  // Wakes a sleeping worker when files are unclaimed, or starts one when at
  // least `enough` are. Under mutex_, which it lets go of while it starts a
  // worker. Whether a worker is on its way.
  bool WakeOrStart(std::unique_lock<std::mutex>& lock, std::size_t enough);
  void StartWorker();
  void StopWorkers();
  void Work();
  // Claims the earliest file no one has claimed. Under mutex_.
  bool Claim(Slot*& slot, Task*& task);
  // Checks the file of `task` in `doc`, the running thread's; `alone`:
  // nothing else is read meanwhile.
  void Run(Task& task, bool alone, xml::XmlDocument& doc);
  // Writes everything in flight, then checks the file of `outcome` in this
  // thread and writes it.
  void CheckNow(Outcome& outcome, bool link);
  // Writes everything in flight, then `outcome`.
  void WriteNow(Task::Kind kind, const Outcome& outcome);
  // Whether the next task to write is done, or nothing is in flight. Under mutex_.
  bool HeadReady();
  // Waits until the next task to write is done; checks files in this
  // thread meanwhile rather than sleep while any waits.
  void WaitForHead();
  // Writes the tasks that are done, in order up to the first that is not,
  // and frees the slots written whole.
  void WriteReady();
  // Writes the outcome `o`, or for kMoved shows its directory.
  void Write(Task::Kind kind, const Outcome& o);

  // Only the calling thread (the walk, which also writes) touches these.
  const OutcomeSink& sink_;
  Progress* const progress_;
  WalkResult& result_;
  const xml::Rules rules_;
  const xml::Keep keep_;
  const int maxWorkers_;
  std::vector<platform::Thread> workers_;
  bool startFailed_ = false;
  xml::XmlDocument doc_;  // what this thread reads files into
  int heldDirs_ = 0;  // directories held, by here_ and by tasks (before them: their deleter counts it)
  std::shared_ptr<platform::HeldDir> here_;  // the current directory, held while its files are handed over

  MemoryBudget budget_;     // shared by whichever threads read files; has its own lock
  std::vector<Slot> slots_;  // as the protocol above says

  std::mutex mutex_;
  std::condition_variable work_;  // workers: a file to check, or stop
  std::condition_variable done_;  // the calling thread: a task of the slot at head_ is checked
  // Under mutex_; head_ and tail_ change in the calling thread only.
  std::uint64_t head_ = 0;
  std::uint64_t tail_ = 0;
  std::uint64_t claimFrom_ = 0;  // slots before it have nothing to claim
  std::size_t unclaimed_ = 0;    // files published that no one has claimed
  int sleeping_ = 0;             // workers waiting on work_
  bool stopping_ = false;        // workers end once their file is done
  bool waitingForHead_ = false;  // the calling thread waits on done_
};

inline constexpr int kMaxWorkers = 256;  // as WorkerCount says

}  // namespace batch
