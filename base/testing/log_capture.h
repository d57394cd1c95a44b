// Test support: captures the log lines written while it is alive, from any
// thread (the index rebuild logs from its parsing threads).
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace qm::testing {

class LogCapture {
 public:
  struct Line {
    log::Level level;
    std::string target;
    std::string message;
  };

  explicit LogCapture(log::Level max = log::Level::debug) {
    log::set_max_level(max);
    log::set_sink([this](log::Level l, std::string_view t, std::string_view m) {
      std::lock_guard guard(mutex_);
      lines_.push_back({l, std::string(t), std::string(m)});
    });
  }
  ~LogCapture() {
    log::set_sink({});
    log::set_max_level(log::Level::info);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  // The messages of the lines at `level`, in order.
  std::vector<std::string> at(log::Level level) const {
    std::lock_guard guard(mutex_);
    std::vector<std::string> out;
    for (const Line& l : lines_)
      if (l.level == level) out.push_back(l.message);
    return out;
  }
  // Every line as "LEVEL message", in order.
  std::vector<std::string> texts() const {
    static constexpr const char* kNames[] = {"ERROR", "WARN", "INFO", "DEBUG"};
    std::lock_guard guard(mutex_);
    std::vector<std::string> out;
    for (const Line& l : lines_) out.push_back(std::string(kNames[static_cast<int>(l.level)]) + " " + l.message);
    return out;
  }
  // Number of lines whose message contains `text`.
  int count(std::string_view text) const {
    std::lock_guard guard(mutex_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                          [&](const Line& l) { return l.message.find(text) != std::string::npos; }));
  }
  void clear() {
    std::lock_guard guard(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace qm::testing
