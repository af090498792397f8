#include "pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "check_file.h"
#include "batch/terminal.h"

namespace batch {

namespace {

// Outcomes in flight per worker: enough that a worker finds the next files
// opened while it reads one, few enough that descriptors stay bounded.
constexpr std::size_t kInFlightPerWorker = 32;
constexpr std::size_t kMaxInFlight = 256;
// The writer, when every item is in flight, waits for a quarter of them
// rather than for each: each wake-up is two system calls. A sleeping worker
// is woken for each file handed over: a file waiting for others to come
// would hold up the writing of every outcome after it, and files that small
// are not handed over.
// Smaller files are checked by the walk's thread itself, in turn: handing
// one over costs about as much as checking it (the system calls of a
// process with several threads cost more, and the walk then waits to write
// it). On 50,000 files of 1 to 4 KB workers made the run slower.
constexpr std::uint64_t kHandOverFrom = 8 << 10;
// The buffers of files being read beyond the largest one.
constexpr std::uint64_t kMemoryBudget = std::uint64_t{64} << 20;
// A worker needs little stack: the reader and the walk keep their depth on
// the heap.
constexpr std::size_t kWorkerStack = std::size_t{512} << 10;

}  // namespace

int WorkerCount() {
  if (const char* jobs = std::getenv("XMLSWEEP_JOBS")) {
    char* end = nullptr;
    const long n = std::strtol(jobs, &end, 10);
    if (end != jobs && *end == '\0' && n >= 1 && n <= kMaxWorkers) return static_cast<int>(n);
  }
  return std::min(platform::UsableCpus(), kMaxWorkers);
}

Pipeline::Pipeline(int workers, xml::Rules rules, const OutcomeSink& sink, Progress* progress, WalkResult& result)
    : sink_(sink),
      progress_(progress),
      result_(result),
      maxWorkers_(workers),
      rules_(rules),
      budget_(kMemoryBudget),
      items_(std::min(kInFlightPerWorker * static_cast<std::size_t>(workers), kMaxInFlight)) {
  workers_.reserve(static_cast<std::size_t>(workers));
}

Pipeline::~Pipeline() {
  Finish();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  workers_.clear();  // joins them
}

Pipeline::Item& Pipeline::Reserve() {
  while (tail_ - head_.load(std::memory_order_relaxed) == items_.size()) {
    WaitFor(head_.load(std::memory_order_relaxed) + items_.size() / 4);
    WriteReady();
  }
  return At(tail_);
}

void Pipeline::Publish(bool queued) {
  bool wake = false;
  bool another = false;  // files wait and no worker sleeps: start one more
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++tail_;
    // Files no worker has taken yet (and outcomes decided by the walk).
    const auto waiting = static_cast<std::size_t>(tail_ - std::max(claimed_, head_.load(std::memory_order_relaxed)));
    wake = queued && sleeping_ > 0;
    another = queued && sleeping_ == 0 && waiting > 0;
  }
  if (wake) work_.notify_one();
  if (another && workers_.size() < static_cast<std::size_t>(maxWorkers_) && !startFailed_) StartWorker();
  WriteReady();
}

void Pipeline::WakeAll() {
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    wake = sleeping_ > 0 && claimed_ != tail_;
  }
  if (wake) work_.notify_all();
}

void Pipeline::StartWorker() {
  platform::Thread thread;
  // A worker that cannot be started means fewer workers; with none, the
  // walk's thread reads each file itself (in Check), as with one job.
  if (!thread.Start([this] { Work(); }, kWorkerStack)) {
    startFailed_ = true;
    return;
  }
  workers_.push_back(std::move(thread));
}

void Pipeline::Check(Outcome& outcome, platform::InputFile& file) {
  const bool small = file.Size() < kHandOverFrom;
  if (small && !Busy()) {
    // Nothing in flight: checked and written at once, as with one job.
    CheckOpenedFile(outcome.name.c_str(), file, rules_, outcome, workers_.empty() ? nullptr : &budget_);
    file.Close();
    Write(outcome, false);
    return;
  }
  Item& item = Reserve();
  item.outcome = outcome;
  item.marker = false;
  item.file = std::move(file);
  if (!small && workers_.empty() && !startFailed_) StartWorker();
  if (small || workers_.empty()) {
    CheckOpenedFile(item.outcome.name.c_str(), item.file, rules_, item.outcome, workers_.empty() ? nullptr : &budget_);
    item.file.Close();
    item.state.store(State::kDone, std::memory_order_relaxed);
    Publish(false);
    return;
  }
  item.state.store(State::kQueued, std::memory_order_relaxed);
  Publish(true);
}

void Pipeline::Add(const Outcome& outcome) {
  if (!Busy()) {
    Write(outcome, false);
    return;
  }
  Item& item = Reserve();
  item.outcome = outcome;
  item.marker = false;
  item.state.store(State::kDone, std::memory_order_relaxed);
  Publish(false);
}

void Pipeline::Moved(const std::string& dir) {
  if (!progress_) return;
  if (!Busy()) {
    progress_->Update(result_.checked, result_.failures, dir);
    return;
  }
  Item& item = Reserve();
  try {
    item.outcome.dir = dir;
  } catch (const std::bad_alloc&) {
    return;  // the line shows the directory with the next file
  }
  item.marker = true;
  item.state.store(State::kDone, std::memory_order_relaxed);
  Publish(false);
}

void Pipeline::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Outcomes before the head are written, and their items may hold newer
    // ones already; those decided by the walk need no worker.
    claimed_ = std::max(claimed_, head_.load(std::memory_order_acquire));
    while (claimed_ != tail_ && At(claimed_).state.load(std::memory_order_relaxed) != State::kQueued) ++claimed_;
    if (claimed_ != tail_) {
      const std::uint64_t sequence = claimed_++;
      Item& item = At(sequence);
      lock.unlock();
      CheckOpenedFile(item.outcome.name.c_str(), item.file, rules_, item.outcome, &budget_);
      item.file.Close();
      item.state.store(State::kDone);  // hands the item to the writer
      if (writerWaitsFor_.load() == sequence) {
        const std::lock_guard<std::mutex> wake(mutex_);
        done_.notify_one();
      }
      lock.lock();
      continue;
    }
    if (stopping_) return;
    ++sleeping_;
    work_.wait(lock);
    --sleeping_;
  }
}

void Pipeline::Write(const Outcome& o, bool marker) {
  if (marker) {
    progress_->Update(result_.checked, result_.failures, o.dir);
    return;
  }
  if (o.IsFile()) {
    ++result_.checked;
    if (o.FileFailed()) ++result_.failures;
  }
  sink_(o);
  if (progress_ && o.IsFile()) progress_->Update(result_.checked, result_.failures, o.dir);
}

void Pipeline::WriteReady() {
  std::uint64_t head = head_.load(std::memory_order_relaxed);
  while (head != tail_) {
    Item& item = At(head);
    if (item.state.load(std::memory_order_acquire) != State::kDone) break;
    Write(item.outcome, item.marker);
    item.state.store(State::kFree, std::memory_order_relaxed);
    head_.store(++head, std::memory_order_release);
  }
}

void Pipeline::WaitFor(std::uint64_t sequence) {
  // Not beyond the last item handed over, and none before the head that is
  // not done yet: the writer cannot go on without it anyway.
  sequence = std::min(sequence, tail_ - 1);
  for (std::uint64_t s = head_.load(std::memory_order_relaxed); s < sequence; ++s) {
    if (At(s).state.load(std::memory_order_relaxed) != State::kDone) {
      sequence = s;
      break;
    }
  }
  WakeAll();
  Item& item = At(sequence);
  std::unique_lock<std::mutex> lock(mutex_);
  writerWaitsFor_.store(sequence);
  done_.wait(lock, [&] { return item.state.load() == State::kDone; });
  writerWaitsFor_.store(kNobody);
}

void Pipeline::Finish() {
  WriteReady();
  while (Busy()) {
    WaitFor(head_.load(std::memory_order_relaxed));
    WriteReady();
  }
}

}  // namespace batch
