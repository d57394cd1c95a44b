// Test support: a FIFO where a regular file is expected. A reader that opens
// it and waits for a writer would hang the test; after a while a writer comes
// and goes, so such a reader returns (with nothing read) and the test fails
// instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace qm::testing {

class StuckFifo {
 public:
  explicit StuckFifo(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) std::abort();
    rescue_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
      lock.unlock();
      int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
  }
  ~StuckFifo() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    rescue_.join();
  }
  StuckFifo(const StuckFifo&) = delete;
  StuckFifo& operator=(const StuckFifo&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread rescue_;
};

}  // namespace qm::testing
