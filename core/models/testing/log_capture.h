// Test support: captures the log lines written while it is alive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core-lib/utils/log.h"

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
      lines_.push_back({l, std::string(t), std::string(m)});
    });
  }
  ~LogCapture() {
    log::set_sink({});
    log::set_max_level(log::Level::info);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<Line>& lines() const { return lines_; }
  // The messages of the lines at `level`, in order.
  std::vector<std::string> at(log::Level level) const {
    std::vector<std::string> out;
    for (const Line& l : lines_)
      if (l.level == level) out.push_back(l.message);
    return out;
  }
  void clear() { lines_.clear(); }

 private:
  std::vector<Line> lines_;
};

}  // namespace qm::testing
