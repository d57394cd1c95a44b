// libfennick_update.so: the update library the application loads by name
// from beside its executable. It exports the update library's entry points
// with C linkage (the application resolves them one by one) and one entry of
// its own, fennick_update_set_log_callback, through which it says what it
// did. After win_sparkle_init it checks the feed at once and then once per
// interval when automatic checks are on; win_sparkle_check_update_with_ui
// asks for a check now. A check that finds a newer, correctly signed build
// installs it over the running program and asks the application to quit.
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "desktop-app/update/update_feed.h"

#define QM_UPDATE_EXPORT extern "C" __attribute__((visibility("default")))

namespace fs = std::filesystem;

namespace qm::update {
namespace {

constexpr std::uint64_t kFileCap = 512ull * 1024 * 1024;
constexpr std::uint64_t kFeedCap = 4ull * 1024 * 1024;

struct Settings {
  std::string appcast;
  std::optional<Key> key;
  std::string company, app_name, app_version, build;
  int interval_secs = 86400;
  int (*can_shutdown)() = nullptr;
  void (*shutdown_request)() = nullptr;
  std::optional<bool> automatic;
  std::string lang;
  void (*log)(const char*) = nullptr;
};

struct Library {
  std::mutex lock;
  std::condition_variable wake;
  Settings settings;
  bool running = false;
  bool stopping = false;
  bool check_asked = false;
  bool installed = false;
  std::thread worker;
};

// The update library is loaded into the process, once, and its callbacks
// may run until the process ends: its binding is the process's, never freed.
Library& library() {
  static Library* lib = new Library();  // lives as long as the process
  return *lib;
}

Settings settings_copy() {
  std::lock_guard held(library().lock);
  return library().settings;
}

void say(const Settings& s, const std::string& line) {
  if (s.log != nullptr) s.log(line.c_str());
}

std::string utf8_of(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char16_t* p = text; *p != 0; ++p) {
    char32_t c = *p;
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The application's settings file, kept where its local folder is:
// "<local data>/<app name>/updates.conf", lines of "key=value".
std::optional<std::string> stored_value(const Settings& s, std::string_view key) {
  const char* data = std::getenv("XDG_DATA_HOME");
  fs::path local;
  if (data != nullptr && data[0] == '/') {
    local = data;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    local = fs::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  std::ifstream in(local / s.app_name / "updates.conf");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == '=')
      return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

std::chrono::milliseconds time_limit(const Settings& s) {
  int secs = 30;
  if (auto text = stored_value(s, "time_limit_secs")) {
    const int n = std::atoi(text->c_str());
    if (n > 0 && n <= 3600) secs = n;
  }
  return std::chrono::seconds(secs);
}

bool automatic_on(const Settings& s) {
  if (auto stored = stored_value(s, "check_for_updates")) return *stored == "1";
  return s.automatic.value_or(false);
}

std::uint64_t unix_seconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// One check: the feed, the newest build, its file, its signature, then the
// install and the request to quit. Every outcome is said once.
void check_once() {
  const Settings s = settings_copy();
  if (s.appcast.empty()) return say(s, "no update feed is set");
  if (!s.key) return say(s, "no update key is set — nothing is installed without one");
  const auto limit = time_limit(s);
  auto feed = fetch(s.appcast, limit, kFeedCap);
  if (!feed) return say(s, "could not read the update feed: " + feed.error().display());
  auto items = parse_appcast(*feed);
  if (!items) return say(s, "could not read the update feed: " + items.error().display());
  auto item = newest_item(*items, s.build);
  if (!item) return say(s, fmt::format("up to date: {} is the newest build", s.build));
  if (item->signature.empty()) return say(s, fmt::format("build {} is not signed — not installed", item->build));
  auto file = fetch(item->url, limit, std::min(item->length.value_or(kFileCap), kFileCap));
  if (!file) return say(s, fmt::format("could not download build {}: {}", item->build, file.error().display()));
  if (item->length && file->size() != *item->length) {
    return say(s, fmt::format("build {} arrived with {} bytes, not {} — not installed", item->build, file->size(),
                              *item->length));
  }
  if (!signature_verifies(*file, item->signature, *s.key)) {
    return say(s, fmt::format("build {} is not signed by the update key — not installed", item->build));
  }
  if (s.can_shutdown != nullptr && s.can_shutdown() == 0) {
    return say(s, fmt::format("build {} is ready, but the application cannot quit now", item->build));
  }
  auto exe = running_program();
  if (!exe) return say(s, "could not find the running program to update");
  auto old = install_over(*exe, *file, unix_seconds());
  if (!old) return say(s, fmt::format("could not install build {}: {}", item->build, old.error().display()));
  {
    std::lock_guard held(library().lock);
    library().installed = true;
  }
  say(s, fmt::format("installed build {}; the old program is {}", item->build, *old));
  if (s.shutdown_request != nullptr) s.shutdown_request();
}

void worker_loop() {
  Library& lib = library();
  bool first = true;
  std::unique_lock held(lib.lock);
  while (!lib.stopping && !lib.installed) {
    const Settings s = lib.settings;
    const bool scheduled = first && automatic_on(s);
    first = false;
    if (scheduled || lib.check_asked) {
      lib.check_asked = false;
      held.unlock();
      check_once();
      held.lock();
      continue;
    }
    const auto period = std::chrono::seconds(std::max(s.interval_secs, 3600));
    if (!lib.wake.wait_for(held, period, [&] { return lib.stopping || lib.check_asked; })) {
      first = true;  // the interval passed: the scheduled check is due again
    }
  }
}

template <class F>
void with_settings(F change) {
  std::lock_guard held(library().lock);
  change(library().settings);
}

}  // namespace
}  // namespace qm::update

using qm::update::library;
using qm::update::with_settings;

QM_UPDATE_EXPORT void win_sparkle_set_appcast_url(const char* url) {
  with_settings([&](auto& s) { s.appcast = url != nullptr ? url : ""; });
}

QM_UPDATE_EXPORT int win_sparkle_set_eddsa_public_key(const char* key) {
  auto parsed = qm::update::parse_public_key(key != nullptr ? key : "");
  with_settings([&](auto& s) { s.key = parsed; });
  return parsed ? 1 : 0;
}

QM_UPDATE_EXPORT void win_sparkle_set_app_details(const char16_t* company, const char16_t* app,
                                                  const char16_t* version) {
  with_settings([&](auto& s) {
    s.company = qm::update::utf8_of(company);
    s.app_name = qm::update::utf8_of(app);
    s.app_version = qm::update::utf8_of(version);
  });
}

QM_UPDATE_EXPORT void win_sparkle_set_app_build_version(const char16_t* build) {
  with_settings([&](auto& s) { s.build = qm::update::utf8_of(build); });
}

QM_UPDATE_EXPORT void win_sparkle_set_update_check_interval(int secs) {
  with_settings([&](auto& s) { s.interval_secs = secs; });
}

QM_UPDATE_EXPORT void win_sparkle_set_can_shutdown_callback(int (*callback)()) {
  with_settings([&](auto& s) { s.can_shutdown = callback; });
}

QM_UPDATE_EXPORT void win_sparkle_set_shutdown_request_callback(void (*callback)()) {
  with_settings([&](auto& s) { s.shutdown_request = callback; });
}

QM_UPDATE_EXPORT void win_sparkle_set_automatic_check_for_updates(int on) {
  with_settings([&](auto& s) { s.automatic = on != 0; });
}

QM_UPDATE_EXPORT void win_sparkle_set_lang(const char* lang) {
  with_settings([&](auto& s) { s.lang = lang != nullptr ? lang : ""; });
}

QM_UPDATE_EXPORT void fennick_update_set_log_callback(void (*callback)(const char*)) {
  with_settings([&](auto& s) { s.log = callback; });
}

QM_UPDATE_EXPORT void win_sparkle_init() {
  auto& lib = library();
  std::lock_guard held(lib.lock);
  if (lib.running) return;
  lib.running = true;
  lib.stopping = false;
  lib.worker = std::thread(qm::update::worker_loop);
}

QM_UPDATE_EXPORT void win_sparkle_check_update_with_ui() {
  auto& lib = library();
  {
    std::lock_guard held(lib.lock);
    lib.check_asked = true;
  }
  lib.wake.notify_all();
  win_sparkle_init();
}

QM_UPDATE_EXPORT void win_sparkle_cleanup() {
  auto& lib = library();
  std::thread worker;
  {
    std::lock_guard held(lib.lock);
    lib.stopping = true;
    worker = std::move(lib.worker);
    lib.running = false;
  }
  lib.wake.notify_all();
  if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
    worker.join();
  else if (worker.joinable())
    worker.detach();
}
