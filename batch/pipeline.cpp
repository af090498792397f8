#include "pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "check_file.h"
#include "batch/terminal.h"

namespace batch {

namespace {

// Entries per batch: a worker is woken, and the calling thread writes, once
// per batch rather than per file.
constexpr std::size_t kBatch = 16;
// Directories held for the files in flight (each a descriptor): enough for
// the batches of many small directories.
constexpr int kMaxHeldDirs = 32;
// Batches in flight per worker: enough that a worker finds files waiting
// while the walk lists the next directory, few enough that the directories
// held for them (one a batch at most) stay bounded.
constexpr std::size_t kSlotsPerWorker = 4;
constexpr std::size_t kMaxSlots = 64;
// The first worker starts once a whole batch of files waits: a tree with
// fewer files than that is checked in the calling thread, as with one job,
// where a thread would cost more than it saves.
constexpr std::size_t kStartWithFiles = kBatch;
// The buffers of files being read beyond the largest one.
constexpr std::uint64_t kMemoryBudget = std::uint64_t{64} << 20;
// A worker needs little stack: the reader and the walk keep their depth on
// the heap.
constexpr std::size_t kWorkerStack = std::size_t{512} << 10;
// Under an address-space limit, the workers' stacks take at most this part
// of it, and the buffers of files read at once at most this other part:
// the rest is the walk's and the largest file's.
constexpr std::uint64_t kStacksShare = 16;
constexpr std::uint64_t kBudgetShare = 4;

// A decimal number from 1 to kMaxWorkers, with nothing else: no sign, no
// space, no leading zero.
bool ParseJobs(const char* text, int& jobs) {
  if (*text < '1' || *text > '9') return false;
  long n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9' || n > kMaxWorkers) return false;
    n = n * 10 + (*p - '0');
  }
  if (n > kMaxWorkers) return false;
  jobs = static_cast<int>(n);
  return true;
}

int JobsUnderLimit(int workers) {
  const std::uint64_t limit = platform::AddressSpaceLimit();
  if (limit == 0) return workers;
  const std::uint64_t fit = limit / kStacksShare / (kWorkerStack + 4096);
  return static_cast<int>(std::clamp<std::uint64_t>(fit, 1, static_cast<std::uint64_t>(workers)));
}

std::uint64_t BudgetUnderLimit() {
  const std::uint64_t limit = platform::AddressSpaceLimit();
  return limit == 0 ? kMemoryBudget : std::min(kMemoryBudget, limit / kBudgetShare);
}

}  // namespace

int WorkerCount() {
  int jobs = 0;
  if (const char* value = std::getenv("XMLSWEEP_JOBS"); value && ParseJobs(value, jobs)) return jobs;
  return std::min(platform::UsableCpus(), kMaxWorkers);
}

const char* IgnoredJobs() {
  int jobs = 0;
  const char* const value = std::getenv("XMLSWEEP_JOBS");
  return value && !ParseJobs(value, jobs) ? value : nullptr;
}

Pipeline::Pipeline(int workers, xml::Rules rules, xml::Keep keep, const OutcomeSink& sink, Progress* progress,
                   WalkResult& result)
    : sink_(sink),
      progress_(progress),
      result_(result),
      rules_(rules),
      keep_(keep),
      maxWorkers_(JobsUnderLimit(workers)),
      budget_(BudgetUnderLimit()),
      slots_(maxWorkers_ == 1 ? 1 : std::min(kSlotsPerWorker * static_cast<std::size_t>(maxWorkers_), kMaxSlots)) {
  platform::ShareFreedMemory();
  workers_.reserve(static_cast<std::size_t>(maxWorkers_));
}

Pipeline::~Pipeline() {
  Finish();
  StopWorkers();
}

Pipeline::Slot& Pipeline::Open() {
  while (tail_ - head_ == slots_.size()) {
    WaitForHead();
    WriteReady();
  }
  return At(tail_);
}

Pipeline::Task& Pipeline::Append(Task::Kind kind, const Outcome& outcome) {
  Slot& slot = Open();
  if (slot.tasks.size() == slot.count) slot.tasks.emplace_back();
  Task& task = slot.tasks[slot.count];
  task.outcome = outcome;  // into the strings' kept capacity
  task.kind = kind;
  task.link = false;
  task.retry = false;
  task.done = kind != Task::Kind::kFile;
  ++slot.count;  // only now: running out of memory above leaves the slot as it was
  if (kind == Task::Kind::kFile) ++slot.files;
  return task;
}

void Pipeline::Check(Outcome& outcome, bool link) {
  // One job, or no descriptor for the directory: checked here and now,
  // while the walk is in the directory.
  if (maxWorkers_ == 1) {
    CheckNow(outcome, link);
    return;
  }
  std::shared_ptr<platform::HeldDir> dir = Here();
  if (!dir) {
    CheckNow(outcome, link);
    return;
  }
  Task& task = Append(Task::Kind::kFile, outcome);
  task.link = link;
  task.dir = std::move(dir);
  if (At(tail_).count == kBatch) Publish();
}

void Pipeline::Add(const Outcome& outcome) {
  if (maxWorkers_ == 1) {
    WriteNow(Task::Kind::kDecided, outcome);
    return;
  }
  Append(Task::Kind::kDecided, outcome);
  if (At(tail_).count == kBatch) Publish();
}

void Pipeline::Moved(const std::string& dir) {
  if (!progress_) return;
  try {
    Outcome moved;
    moved.dir = dir;
    if (maxWorkers_ == 1) {
      WriteNow(Task::Kind::kMoved, moved);
      return;
    }
    Append(Task::Kind::kMoved, moved);
  } catch (const std::bad_alloc&) {
    return;  // the line shows the directory with the next file
  }
  if (At(tail_).count == kBatch) Publish();
}

void Pipeline::CheckNow(Outcome& outcome, bool link) {
  if (head_ != tail_ || Filling()) Finish();
  // Nothing is in flight, so nothing else is read: the budget would let
  // this file take all it needs at once.
  if (!CheckFile(outcome.name.c_str(), link, nullptr, rules_, keep_, doc_, outcome, nullptr) && !workers_.empty()) {
    StopWorkers();
    CheckFile(outcome.name.c_str(), link, nullptr, rules_, keep_, doc_, outcome, nullptr);
  }
  Write(Task::Kind::kFile, outcome);
}

void Pipeline::WriteNow(Task::Kind kind, const Outcome& outcome) {
  if (head_ != tail_ || Filling()) Finish();
  Write(kind, outcome);
}

std::shared_ptr<platform::HeldDir> Pipeline::Here() {
  if (here_) return here_;
  // Each directory held is a descriptor: at most a few at once.
  if (heldDirs_ >= kMaxHeldDirs) Publish();
  while (heldDirs_ >= kMaxHeldDirs && head_ != tail_) {
    WaitForHead();
    WriteReady();
  }
  auto* const dir = new platform::HeldDir;
  ++heldDirs_;
  // Let go of, and counted off, in this thread: with its last task written.
  std::shared_ptr<platform::HeldDir> held(dir, [this](platform::HeldDir* d) {
    delete d;
    --heldDirs_;
  });
  // No descriptor left, maybe for those the files in flight hold: once
  // they are done, the directory gets what it would have got alone.
  if (!held->Hold() && !(Quiesce() && held->Hold())) return nullptr;
  here_ = std::move(held);
  return here_;
}

bool Pipeline::Filling() const { return tail_ - head_ < slots_.size() && slots_[tail_ % slots_.size()].count > 0; }

void Pipeline::Publish() {
  if (!Filling()) return;
  Slot& slot = At(tail_);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    slot.next = 0;
    slot.written = 0;
    unclaimed_ += slot.files;
    ++tail_;
    WakeOrStart(lock, kStartWithFiles);
  }
  WriteReady();
}

bool Pipeline::WakeOrStart(std::unique_lock<std::mutex>& lock, std::size_t enough) {
  if (unclaimed_ == 0) return false;
  if (sleeping_ > 0) {
    work_.notify_one();
    return true;
  }
  if (unclaimed_ < enough || workers_.size() == static_cast<std::size_t>(maxWorkers_) || startFailed_) return false;
  lock.unlock();
  StartWorker();
  lock.lock();
  return !startFailed_;
}

void Pipeline::StartWorker() {
  platform::Thread thread;
  // A worker that cannot be started means fewer workers; with none, the
  // calling thread checks each file itself, as with one job.
  try {
    if (thread.Start([this] { Work(); }, kWorkerStack)) {
      workers_.push_back(std::move(thread));  // reserved: does not throw
      return;
    }
  } catch (const std::bad_alloc&) {
  }
  startFailed_ = true;
}

void Pipeline::StopWorkers() {
  if (workers_.empty()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  workers_.clear();  // joins them once their file is done
  platform::ReturnFreedMemory();  // what they freed, for what comes next alone
  const std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
}

void Pipeline::Work() {
  xml::XmlDocument doc;  // this worker's, for file after file
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    Slot* slot = nullptr;
    Task* task = nullptr;
    if (!Claim(slot, task)) {
      ++sleeping_;
      work_.wait(lock);
      --sleeping_;
      continue;
    }
    lock.unlock();
    Run(*task, false, doc);
    lock.lock();
    task->done = true;
    if (slot == &At(head_) && waitingForHead_) done_.notify_one();
  }
}

bool Pipeline::Claim(Slot*& slot, Task*& task) {
  claimFrom_ = std::max(claimFrom_, head_);
  for (std::uint64_t s = claimFrom_; s != tail_; ++s) {
    Slot& at = At(s);
    while (at.next < at.count && at.tasks[at.next].kind != Task::Kind::kFile) ++at.next;
    if (at.next < at.count) {
      slot = &at;
      task = &at.tasks[at.next++];
      --unclaimed_;
      return true;
    }
    if (s == claimFrom_) ++claimFrom_;
  }
  return false;
}

void Pipeline::Run(Task& task, bool alone, xml::XmlDocument& doc) {
  task.retry =
      !CheckFile(task.outcome.name.c_str(), task.link, task.dir.get(), rules_, keep_, doc, task.outcome, &budget_) &&
      !alone;
}

bool Pipeline::HeadReady() {
  if (head_ == tail_) return true;
  const Slot& head = At(head_);
  return head.tasks[head.written].done;
}

void Pipeline::WaitForHead() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!HeadReady()) {
    // Files wait: a worker is woken or started for them, unless none runs
    // and too few wait to start one.
    if (!workers_.empty() || WakeOrStart(lock, kStartWithFiles)) {
      WakeOrStart(lock, 1);
      // Starting a worker lets go of the lock: the task may be done already.
      if (HeadReady()) break;
    }
    // Rather than sleep while files wait, this thread checks one: a sleep
    // and a wake-up are two system calls, and on 2 CPUs the workers are
    // rarely all running anyway.
    Slot* slot = nullptr;
    Task* task = nullptr;
    if (Claim(slot, task)) {
      const bool alone = workers_.empty();
      lock.unlock();
      Run(*task, alone, doc_);
      lock.lock();
      task->done = true;
      continue;
    }
    waitingForHead_ = true;
    done_.wait(lock);
    waitingForHead_ = false;
  }
}

void Pipeline::WriteReady() {
  for (;;) {
    std::size_t ready = 0;  // the head slot's tasks before it are done
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (head_ == tail_) return;
      const Slot& head = At(head_);
      ready = head.written;
      while (ready < head.count && head.tasks[ready].done) ++ready;
    }
    // No worker holds these tasks any more, and none claims them.
    Slot& slot = At(head_);
    for (; slot.written < ready; ++slot.written) {
      Task& task = slot.tasks[slot.written];
      if (task.retry) {
        StopWorkers();
        Run(task, true, doc_);
      }
      Write(task.kind, task.outcome);
      task.dir.reset();  // lets go of the directory, if this was its last file
    }
    if (slot.written < slot.count) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    slot.count = 0;
    slot.files = 0;
    slot.next = 0;
    ++head_;
  }
}

void Pipeline::Write(Task::Kind kind, const Outcome& o) {
  try {
    if (kind == Task::Kind::kMoved) {
      progress_->Update(result_.checked, result_.failures, o.dir);
      return;
    }
    if (o.IsFile()) {
      ++result_.checked;
      if (o.FileFailed()) ++result_.failures;
    }
    sink_(o);
    if (progress_ && o.IsFile()) progress_->Update(result_.checked, result_.failures, o.dir);
  } catch (const std::bad_alloc&) {
    // An output lost on the way: the run must not pass for a whole one.
    result_.memoryRanOut = true;
  }
}

bool Pipeline::Quiesce() {
  const bool any = head_ != tail_ || Filling() || !workers_.empty() || here_;
  Finish();
  StopWorkers();
  here_.reset();
  return any;
}

void Pipeline::Finish() {
  Publish();
  while (head_ != tail_) {
    WaitForHead();
    WriteReady();
  }
}

}  // namespace batch
