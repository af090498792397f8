// Holding another process's opens at an exact point of its walk, so that a
// test can change the tree there, or let time pass (Linux only).
#pragma once

#ifdef __linux__
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

// Holds every open of an entry of the directories `watched` (and of the
// directories themselves) by another process until `onOpen` has run with
// its path: the tree can then change at an exact point of the walk. Needs
// the privilege to use fanotify's permission events.
class OpenInterceptor {
 public:
  OpenInterceptor(const std::vector<std::filesystem::path>& watched, std::function<void(const std::string&)> onOpen)
      : onOpen_(std::move(onOpen)) {
    fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    for (const auto& dir : watched) {
      if (fd_ >= 0 && fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD | FAN_ONDIR, AT_FDCWD,
                                    dir.c_str()) != 0) {
        close(fd_);
        fd_ = -1;
      }
    }
    if (fd_ >= 0) thread_ = std::thread([this] { Serve(); });
  }
  ~OpenInterceptor() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);  // allows whatever is still held
  }
  bool Works() const { return fd_ >= 0; }

 private:
  void Serve() {
    alignas(fanotify_event_metadata) char buffer[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) continue;
      auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
      for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->fd < 0) continue;
        char path[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(event->fd);
        const ssize_t n = readlink(link.c_str(), path, sizeof path);
        if (n > 0 && event->pid != getpid()) onOpen_(std::string(path, static_cast<std::size_t>(n)));
        const fanotify_response allow{event->fd, FAN_ALLOW};
        [[maybe_unused]] const ssize_t written = write(fd_, &allow, sizeof allow);
        close(event->fd);
      }
    }
  }

  std::function<void(const std::string&)> onOpen_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testutil
#endif
