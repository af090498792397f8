#include "memory_budget.h"

namespace batch {

template <typename Fits>
void MemoryBudget::WaitTurn(std::unique_lock<std::mutex>& lock, Fits fits) {
  const std::uint64_t ticket = nextTicket_++;
  if (serving_ != ticket || all_ || !fits()) {
    ++waiting_;
    changed_.wait(lock, [&] { return serving_ == ticket && !all_ && fits(); });
    --waiting_;
  }
  ++serving_;
  // The next in line may fit too.
  if (waiting_ > 0) changed_.notify_all();
}

void MemoryBudget::Take(std::uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitTurn(lock, [&] { return held_ == 0 || (held_ <= limit_ && bytes <= limit_ - held_); });
  held_ += bytes;
}

void MemoryBudget::Give(std::uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  held_ -= bytes;
  if (waiting_ > 0) changed_.notify_all();
}

void MemoryBudget::TakeAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitTurn(lock, [&] { return held_ == 0; });
  all_ = true;
}

void MemoryBudget::GiveAll() {
  const std::lock_guard<std::mutex> lock(mutex_);
  all_ = false;
  if (waiting_ > 0) changed_.notify_all();
}

}  // namespace batch
