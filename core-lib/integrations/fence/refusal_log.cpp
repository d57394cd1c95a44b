#include "core-lib/integrations/fence/refusal_log.h"

#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "base/log_line.h"
#include "core-lib/integrations/fence/vault_keeper_rules.h"

namespace qm::agents::keeping {
namespace {

// At most this many changes are told by name a while; what the while told
// is kept until it came no more for a whole while.
constexpr std::size_t kToldAWhile = 20;
constexpr std::size_t kNamesCounted = 10000;
constexpr auto kWhile = std::chrono::seconds(5);

std::string now_text() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm utc {};
  ::gmtime_r(&now.tv_sec, &utc);
  char text[48];
  const std::size_t n = ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  snprintf(text + n, sizeof text - n, ".%06ldZ", now.tv_nsec / 1000);
  return text;
}

}  // namespace

std::string refused_to(bool round, const std::string& session) {
  if (round) return session.empty() ? "a round" : "round " + session;
  return "the agent of the person's own session" + (session.empty() ? std::string() : " " + session);
}

std::string refusal_text(std::string_view op, std::string_view entry, std::string_view moved_to, std::string_view whom,
                         std::string_view why) {
  std::string what = "refused " + std::string(op) + " " + shown_path(entry);
  if (!moved_to.empty()) what += " to " + shown_path(moved_to);
  return what + " to " + std::string(whom) + ": " + std::string(why);
}

void RefusalLog::open(std::string file, std::string target, bool to_standard_error) {
  file_ = std::move(file);
  target_ = std::move(target);
  to_standard_error_ = to_standard_error;
}

void RefusalLog::start_telling() {
  teller_ = std::thread([this] {
    std::unique_lock hold(lock_);
    while (true) {
      const bool stop = woken_.wait_for(hold, kWhile, [this] { return stopping_; });
      tell_the_while_locked();
      if (stop) return;
    }
  });
}

void RefusalLog::stop() {
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
  }
  woken_.notify_all();
  if (teller_.joinable()) teller_.join();
}

void RefusalLog::tell(const std::string& what) {
  std::lock_guard hold(lock_);
  if (!teller_.joinable() && std::chrono::steady_clock::now() - since_ >= kWhile) tell_the_while_locked();
  if (auto seen = told_.find(what); seen != told_.end()) {
    ++seen->second;
    return;
  }
  if (told_.size() >= kToldAWhile) {
    ++untold_;
    if (untold_names_.size() < kNamesCounted) untold_names_.insert(what);
    return;
  }
  told_.emplace(what, 0);
  write_lines({what});
}

void RefusalLog::tell_the_while_locked() {
  since_ = std::chrono::steady_clock::now();
  std::vector<std::string> lines;
  const long seconds = static_cast<long>(kWhile.count());
  for (auto it = told_.begin(); it != told_.end();) {
    if (it->second == 0) {
      it = told_.erase(it);
      continue;
    }
    lines.push_back(it->first + " (" + std::to_string(it->second) + " more times in " + std::to_string(seconds) +
                    " s)");
    it->second = 0;
    ++it;
  }
  if (untold_ > 0)
    lines.push_back("refused agents " + std::to_string(untold_) + " more changes in " + std::to_string(seconds) +
                    " s, of " + (untold_names_.size() >= kNamesCounted ? "at least " : "") +
                    std::to_string(untold_names_.size()) + " entries not named above");
  untold_ = 0;
  untold_names_.clear();
  if (!lines.empty()) write_lines(lines);
}

void RefusalLog::write_lines(const std::vector<std::string>& messages) const {
  std::string text;
  const std::string time = now_text();
  for (const std::string& message : messages)
    text += qm::log::log_file_line(time, qm::log::kLogWordWarn, target_, message);
  if (to_standard_error_) (void)!::write(2, text.data(), text.size());
  if (file_.empty()) return;
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace qm::agents::keeping
