/*
 * Grants bytes in ticket order under one mutex: Take waits until its ticket is first and the bytes
 * fit, then lets the next in line try; Give returns bytes and wakes waiters.
 */
#include "memory_budget.h"

namespace batch {

void MemoryBudget::Take(std::uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  // With nothing held any size fits: 100 MiB against a 64 MiB limit is granted, alone.
  const auto fits = [&] { return held_ == 0 || (held_ <= limit_ && bytes <= limit_ - held_); };
  if (serving_ != ticket || !fits()) {
    ++waiting_;
    changed_.wait(lock, [&] { return serving_ == ticket && fits(); });
    --waiting_;
  }
  ++serving_;
  held_ += bytes;
  // The next in line may fit too.
  if (waiting_ > 0) changed_.notify_all();
}

void MemoryBudget::Give(std::uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  held_ -= bytes;
  if (waiting_ > 0) changed_.notify_all();
}

}  // namespace batch
