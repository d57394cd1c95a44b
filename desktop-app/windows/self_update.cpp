#include "desktop-app/windows/self_update.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <thread>

#include "base/atomic_write.h"
#include "base/digit_runs.h"
#include "base/text.h"
#include "decisions/desktop_choices.h"
#include "decisions/language.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/windows/startup_setup.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace fs = std::filesystem;

namespace qm::desktop::update {

namespace {

// The twelve entry points, in the order they are resolved.
struct Binding {
  void* module = nullptr;
  void (*set_appcast_url)(const char*) = nullptr;
  int (*set_eddsa_public_key)(const char*) = nullptr;
  void (*set_app_details)(const char16_t*, const char16_t*, const char16_t*) = nullptr;
  void (*set_app_build_version)(const char16_t*) = nullptr;
  void (*set_update_check_interval)(int) = nullptr;
  void (*set_can_shutdown_callback)(int (*)()) = nullptr;
  void (*set_shutdown_request_callback)(void (*)()) = nullptr;
  void (*set_automatic_check_for_updates)(int) = nullptr;
  void (*set_lang)(const char*) = nullptr;
  void (*init)() = nullptr;
  void (*cleanup)() = nullptr;
  void (*check_update_with_ui)() = nullptr;
};

// The update library is loaded into the process once and never unloaded,
// and it calls back through plain C function pointers that carry no
// context: its binding, the quit its shutdown request runs and the start of
// its schedule are therefore the process's, not a command context's.
std::mutex g_binding_lock;
std::optional<Binding> g_binding;  // written once, never unloaded

std::mutex g_quit_lock;
std::function<void()> g_quit;  // update_quit_handle

// The schedule starts once; a second caller waits for the first.
std::mutex g_start_lock;
bool g_started = false;

std::optional<Binding> binding() {
  std::lock_guard held(g_binding_lock);
  if (!g_binding || g_binding->set_appcast_url == nullptr) return std::nullopt;
  return g_binding;
}

void log_updates(std::string_view line) { append_app_log("updates", line); }

// The library's own lines go to the same log.
void library_said(const char* line) {
  if (line != nullptr) log_updates(line);
}

std::string off_line(std::string_view why) { return fmt::format("updates are OFF: {}", why); }

std::string would_not_load(std::string_view reason) {
  return off_line(fmt::format("{} is there and would not load: {}", kLibraryName, reason));
}

std::u16string utf16_of(std::string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
      cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F), n = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
      cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F), n = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < text.size()) {
      cp = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F),
      n = 4;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

template <class F>
bool resolve(void* module, const char* name, F& slot, std::string& missing) {
  if (!missing.empty()) return false;
  void* found = ::dlsym(module, name);
  if (found == nullptr) {
    missing = name;
    return false;
  }
  slot = reinterpret_cast<F>(found);
  return true;
}

std::optional<std::string> resolve_all(void* module, Binding& b) {
  std::string missing;
  resolve(module, "win_sparkle_set_appcast_url", b.set_appcast_url, missing);
  resolve(module, "win_sparkle_set_eddsa_public_key", b.set_eddsa_public_key, missing);
  resolve(module, "win_sparkle_set_app_details", b.set_app_details, missing);
  resolve(module, "win_sparkle_set_app_build_version", b.set_app_build_version, missing);
  resolve(module, "win_sparkle_set_update_check_interval", b.set_update_check_interval, missing);
  resolve(module, "win_sparkle_set_can_shutdown_callback", b.set_can_shutdown_callback, missing);
  resolve(module, "win_sparkle_set_shutdown_request_callback", b.set_shutdown_request_callback, missing);
  resolve(module, "win_sparkle_set_automatic_check_for_updates", b.set_automatic_check_for_updates, missing);
  resolve(module, "win_sparkle_set_lang", b.set_lang, missing);
  resolve(module, "win_sparkle_init", b.init, missing);
  resolve(module, "win_sparkle_cleanup", b.cleanup, missing);
  resolve(module, "win_sparkle_check_update_with_ui", b.check_update_with_ui, missing);
  if (missing.empty()) return std::nullopt;
  return fmt::format("{} is not in {}", missing, kLibraryName);
}

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::optional<std::filesystem::path> settings_file(const std::optional<fs::path>& local_dir) {
  if (!local_dir) return std::nullopt;
  return *local_dir / std::string(kSettingsFileName);
}

// The steps of the binding that can refuse, in order; the refusal line.
std::optional<std::string> refusal_before_loading(const BindOptions& options, const UpdateSettings& settings,
                                                  fs::path& library) {
  if (largest_digit_run(options.build_stamp) > kSignedCeiling) {
    return off_line(fmt::format(
        "this build reports version {}, whose largest run of digits is over atoi's signed ceiling ({}). {} would "
        "compare every version as EQUAL and tell the customer they are up to date for ever — and it would do so only "
        "AFTER taking one update, so nobody would notice",
        options.build_stamp, kSignedCeiling, kLibraryName));
  }
  const std::string key =
      settings.public_key ? std::string(base::trim(*settings.public_key)) : std::string(kProductPublicKey);
  if (key.empty()) {
    return off_line(fmt::format(
        "no update public key was built in. This is deliberate — {} with no key INSTALLS a payload whose signature "
        "is corrupt (measured), and it does no Authenticode check of its own, so an unkeyed channel is worse than none",
        kLibraryName));
  }
  const std::string feed = settings.feed ? std::string(base::trim(*settings.feed)) : std::string();
  if (feed.empty()) return off_line(fmt::format("no update feed is configured (`feed` in {})", kSettingsFileName));
  std::error_code ec;
  if (!options.exe_dir || options.exe_dir->empty() ||
      !fs::is_regular_file(*options.exe_dir / std::string(kLibraryName), ec)) {
    return off_line(
        fmt::format("{} is not beside the app — this install is missing a bundled file and cannot be "
                    "updated in place",
                    kLibraryName));
  }
  library = *options.exe_dir / std::string(kLibraryName);
  return std::nullopt;
}

void set_automatic_default(const Binding& b, const UpdateSettings& settings) {
  if (settings.stored_error) {
    log_updates(
        fmt::format("automatic checks: could not read the stored setting ({}); left as it is", *settings.stored_error));
  } else if (!settings.check_for_updates) {
    b.set_automatic_check_for_updates(1);
    log_updates("automatic checks: on by default (nothing stored yet)");
  }
}

}  // namespace

UpdateSettings read_update_settings(const fs::path& file) {
  UpdateSettings out;
  std::error_code ec;
  if (!fs::exists(file, ec)) return out;
  auto text = platform::read_regular_file(file, 64 * 1024);
  if (!text) {
    out.stored_error = fmt::format("{}: {}", file.filename().string(), text.error().display());
    return out;
  }
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line = std::string_view(*text).substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    if (line.starts_with('#') || eq == std::string_view::npos) continue;
    const std::string_view key = base::trim(line.substr(0, eq));
    std::string value(line.substr(eq + 1));
    if (key == "feed") out.feed = value;
    if (key == "public_key") out.public_key = value;
    if (key == "check_for_updates") {
      // The stored choice is a short text; anything else cannot be read.
      if (value.size() > 15) {
        out.stored_error = fmt::format("{}: check_for_updates is longer than 15 characters", file.filename().string());
      } else {
        out.check_for_updates = value;
      }
    }
  }
  return out;
}

bool is_install_id(std::string_view text) {
  static constexpr std::array<std::size_t, 5> groups = {8, 4, 4, 4, 12};
  if (text.size() != 36) return false;
  std::size_t at = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t i = 0; i < groups[g]; ++i) {
      if (!is_upper_hex(text[at++])) return false;
    }
    if (g + 1 < groups.size() && text[at++] != '-') return false;
  }
  return true;
}

std::string new_install_id() {
  std::array<unsigned char, 16> bytes{};
  if (auto drawn = platform::random_bytes(bytes.size()); drawn && drawn->size() == bytes.size()) {
    std::copy(drawn->begin(), drawn->end(), bytes.begin());
  } else {
    RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 1
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02X}", b);
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                     hex.substr(20, 12));
}

std::optional<std::string> install_id(const std::optional<fs::path>& local_dir) {
  if (!local_dir || local_dir->empty()) return std::nullopt;
  const fs::path file = *local_dir / "install-id";
  if (auto text = platform::read_regular_file(file, 4096)) {
    const std::string_view trimmed = base::trim(*text);
    if (is_install_id(trimmed)) return std::string(trimmed);
  }
  std::string id = new_install_id();
  std::error_code ec;
  fs::create_directories(*local_dir, ec);
  if (ec) return std::nullopt;
  if (!base::write_file_atomically(file, id)) return std::nullopt;
  return id;
}

std::string feed_with_install_id(std::string_view feed, const std::optional<std::string>& id) {
  if (!id || !is_install_id(*id)) return std::string(feed);
  return fmt::format("{}{}installID={}", feed, feed.find('?') != std::string_view::npos ? "&" : "?", *id);
}

bool is_update_leftover(std::string_view name) {
  std::string lower(name);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  const std::size_t at = lower.rfind(".old-");
  if (at == std::string::npos || at == 0) return false;
  const std::string_view digits = std::string_view(lower).substr(at + 5);
  return !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

void remove_update_leftovers(const std::optional<fs::path>& exe_dir) {
  if (!exe_dir || exe_dir->empty()) return;
  std::error_code ec;
  fs::directory_iterator it(*exe_dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!is_update_leftover(name)) continue;
    if (remove_file_at(it->path())) {
      append_app_log("update", fmt::format("removed {}, left by an update", name));
    } else {
      append_app_log("update", fmt::format("{} is still in use; left for the next launch", name));
    }
  }
}

std::uint64_t largest_digit_run(std::string_view stamp) {
  std::uint64_t best = 0;
  for (const auto& run : base::digit_runs(stamp)) best = std::max(best, run.value_or(0));
  return best;
}

void bind_update_library(const BindOptions& options) {
  const auto finish = [&](bool bound) {
    if (options.set_update_item) options.set_update_item(bound);
  };
  if (binding()) return finish(true);
  const auto file = settings_file(options.local_dir);
  const UpdateSettings settings = file ? read_update_settings(*file) : UpdateSettings{};
  fs::path library;
  if (auto refused = refusal_before_loading(options, settings, library)) {
    log_updates(*refused);
    return finish(false);
  }
  ::dlerror();
  void* module = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    log_updates(would_not_load(fmt::format("dlopen: {}", why != nullptr ? why : "unknown error")));
    return finish(false);
  }
  Binding b;
  b.module = module;
  if (auto missing = resolve_all(module, b)) {
    log_updates(would_not_load(*missing));
    return finish(false);
  }
  {
    std::lock_guard held(g_quit_lock);
    if (!g_quit) g_quit = options.quit;
  }
  if (auto say =
          reinterpret_cast<void (*)(void (*)(const char*))>(::dlsym(module, "fennick_update_set_log_callback"))) {
    say(library_said);
  }
  const std::string feed(base::trim(*settings.feed));
  const std::string with_id = feed_with_install_id(feed, install_id(options.local_dir));
  b.set_appcast_url(with_id.find('\0') == std::string::npos ? with_id.c_str() : feed.c_str());
  const std::string key =
      settings.public_key ? std::string(base::trim(*settings.public_key)) : std::string(kProductPublicKey);
  if (b.set_eddsa_public_key(key.c_str()) == 0) {
    log_updates(would_not_load(fmt::format(
        "{} refused the built-in public key as malformed. Updates are OFF rather than unverified: an unkeyed channel "
        "installs a corrupt payload (measured)",
        kLibraryName)));
    return finish(false);
  }
  b.set_app_details(utf16_of(kCompanyName).c_str(), utf16_of(kAppName).c_str(), utf16_of(kAppVersion).c_str());
  b.set_app_build_version(utf16_of(options.build_stamp).c_str());
  b.set_update_check_interval(kCheckIntervalSecs);
  b.set_can_shutdown_callback(update_can_shutdown);
  b.set_shutdown_request_callback(update_shutdown_requested);
  set_automatic_default(b, settings);
  {
    std::lock_guard held(g_binding_lock);
    g_binding = b;
  }
  log_updates(fmt::format("channel configured: {}, this build is {}", feed, options.build_stamp));
  finish(true);
}

bool update_library_bound() { return binding().has_value(); }

void start_update_checks(std::optional<std::string> locale) {
  const auto b = binding();  // written before any caller can come here
  std::lock_guard started(g_start_lock);
  if (g_started) return;
  g_started = true;
  if (!b) return;
  if (locale) {
    if (auto tag = decisions::normalize_locale_tag(*locale)) {
      std::string lang = tag->language;
      if (!tag->countries.empty()) lang += "-" + tag->countries.front();
      std::ranges::replace(lang, '_', '-');
      lang = std::string(base::trim(lang));
      if (!lang.empty() && lang.find('\0') == std::string::npos) b->set_lang(lang.c_str());
    }
  }
  b->init();
  log_updates("checking for updates from now on");
}

void check_for_updates_with_ui(WindowList windows) {
  auto b = binding();
  if (!b) {
    log_updates(decisions::update_menu_item(false).label);
    return;
  }
  start_update_checks();
  const std::vector<std::uint64_t> before = windows.list ? windows.list() : std::vector<std::uint64_t>{};
  b->check_update_with_ui();
  // The library's dialog, when it opens one, comes up behind the main window.
  std::thread([before, windows = std::move(windows)] {
    for (int round = 0; round < windows.rounds; ++round) {
      std::this_thread::sleep_for(windows.poll);
      if (!windows.list) continue;
      for (std::uint64_t w : windows.list()) {
        if (std::ranges::find(before, w) != before.end()) continue;
        const bool front = windows.raise && windows.raise(w);
        log_updates(fmt::format("raised the update dialog (foreground: {}) — it opens behind the main window otherwise",
                                front ? "true" : "false"));
        return;
      }
    }
    log_updates("no update dialog appeared within 6s of asking — the check may still be running");
  }).detach();
}

void update_cleanup() {
  if (auto b = binding()) b->cleanup();
}

int update_can_shutdown() { return 1; }

void update_shutdown_requested() {
  std::function<void()> quit;
  {
    std::lock_guard held(g_quit_lock);
    quit = g_quit;
  }
  if (!quit) return;
  log_updates("an update is ready — quitting so it can install");
  quit();
}

void forget_update_binding_for_tests() {
  {
    std::lock_guard held(g_binding_lock);
    g_binding.reset();
  }
  {
    std::lock_guard held(g_quit_lock);
    g_quit = nullptr;
  }
  std::lock_guard held(g_start_lock);
  g_started = false;
}

}  // namespace qm::desktop::update
