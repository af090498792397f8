#include "pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "check_file.h"
#include "batch/terminal.h"

namespace batch {

namespace {

// Outcomes in flight per worker: enough that a worker finds the next file
// opened while it reads one, few enough that descriptors stay bounded.
constexpr std::size_t kInFlightPerWorker = 16;
constexpr std::size_t kMaxInFlight = 256;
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

Pipeline::Pipeline(int workers, const OutcomeSink& sink, Progress* progress, WalkResult& result)
    : sink_(sink),
      progress_(progress),
      result_(result),
      maxWorkers_(workers),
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
    WaitForHead();
    WriteReady();
  }
  return At(tail_);
}

void Pipeline::Publish(bool queued) {
  std::size_t waiting = 0;  // files no worker has taken yet
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++tail_;
    waiting = static_cast<std::size_t>(tail_ - std::max(claimed_, head_.load(std::memory_order_relaxed)));
    wake = queued && sleeping_ > 0;
  }
  if (wake) work_.notify_one();
  if (queued && !wake && waiting > 0 && workers_.size() < static_cast<std::size_t>(maxWorkers_) && !startFailed_) {
    StartWorker();
  }
  WriteReady();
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

void Pipeline::Check(const Outcome& outcome, platform::InputFile& file) {
  Item& item = Reserve();
  item.outcome = outcome;
  item.marker = false;
  item.file = std::move(file);
  if (workers_.empty() && !startFailed_) StartWorker();
  if (workers_.empty()) {
    CheckOpenedFile(item.outcome.name.c_str(), item.file, item.outcome, nullptr);
    item.file.Close();
    item.state.store(State::kDone, std::memory_order_relaxed);
    Publish(false);
    return;
  }
  item.state.store(State::kQueued, std::memory_order_relaxed);
  Publish(true);
}

void Pipeline::Add(const Outcome& outcome) {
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
  item.outcome.dir = dir;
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
      Item& item = At(claimed_++);
      lock.unlock();
      CheckOpenedFile(item.outcome.name.c_str(), item.file, item.outcome, &budget_);
      item.file.Close();
      item.state.store(State::kDone);  // hands the item to the writer
      if (writerWaiting_.load()) {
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

void Pipeline::Write(Item& item) {
  const Outcome& o = item.outcome;
  if (item.marker) {
    progress_->Update(result_.checked, result_.failures, o.dir);
    return;
  }
  if (o.kind == Outcome::Kind::kFile) {
    ++result_.checked;
    if (!o.passed) ++result_.failures;
  }
  sink_(o);
  if (progress_ && o.kind == Outcome::Kind::kFile) progress_->Update(result_.checked, result_.failures, o.dir);
}

void Pipeline::WriteReady() {
  std::uint64_t head = head_.load(std::memory_order_relaxed);
  while (head != tail_) {
    Item& item = At(head);
    if (item.state.load(std::memory_order_acquire) != State::kDone) break;
    Write(item);
    item.state.store(State::kFree, std::memory_order_relaxed);
    head_.store(++head, std::memory_order_release);
  }
}

void Pipeline::WaitForHead() {
  Item& item = At(head_.load(std::memory_order_relaxed));
  std::unique_lock<std::mutex> lock(mutex_);
  writerWaiting_.store(true);
  done_.wait(lock, [&] { return item.state.load() == State::kDone; });
  writerWaiting_.store(false);
}

void Pipeline::Finish() {
  WriteReady();
  while (Busy()) {
    WaitForHead();
    WriteReady();
  }
}

}  // namespace batch
