#include "base/log_rate.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace qm::base {
namespace {

struct Entry {
  std::string message;
  std::chrono::steady_clock::time_point at;
};

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Table {
  std::mutex lock;
  std::unordered_map<std::string, Entry, StringHash, std::equal_to<>> entries;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

bool should_log_again_at(std::string_view key, std::string_view message, std::chrono::steady_clock::time_point now,
                         std::chrono::nanoseconds quiet) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.entries.find(key);
  if (it == t.entries.end()) {
    t.entries.emplace(std::string(key), Entry{std::string(message), now});
    return true;
  }
  Entry& e = it->second;
  if (e.message != message) {
    e.message.assign(message);
    e.at = now;
    return true;
  }
  // A reading earlier than the stored one counts as no time passed.
  auto elapsed = now > e.at ? now - e.at : std::chrono::steady_clock::duration::zero();
  if (elapsed < quiet) return false;
  e.at = now;
  return true;
}

bool should_log_again(std::string_view key, std::string_view message) {
  return should_log_again_at(key, message, std::chrono::steady_clock::now(), kLogQuietPeriod);
}

}  // namespace qm::base
