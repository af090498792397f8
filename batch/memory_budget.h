// The memory that files being read may hold at once, when several are read
// at the same time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace batch {

// Hands out bytes for file buffers, in the order they are asked for: a
// request is granted when it fits beside what is held, or when nothing is
// held (so a file larger than the limit is read, alone). What is held never
// exceeds the limit or the largest single grant. Shared by the workers.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}

  // Takes `bytes`, waiting for its turn and for room.
  void Take(std::uint64_t bytes);
  void Give(std::uint64_t bytes);

 private:
  const std::uint64_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // All of these under mutex_.
  std::uint64_t held_ = 0;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;  // the ticket first in line
  int waiting_ = 0;
};

}  // namespace batch
