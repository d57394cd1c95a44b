#include "core-lib/daemon/verify/browser_check_progress.h"

#include <fmt/core.h>

#include <unistd.h>

#include <cctype>
#include <mutex>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/chrome_install.h"
#include "core-lib/services/program_lookup.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "core/models/check_locale_body.h"
#include "core/models/status_replies.h"
#include "codec/codec.h"

namespace qm::daemon {

namespace {

// The host of the product's public site that serves the check page.
constexpr std::string_view kCheckPageHost = "tallyfern.app";
constexpr std::string_view kCheckPageText = "Your browser automation works";

struct ProgressStore {
  std::mutex mutex;
  BrowserCheckProgress progress;
};

ProgressStore& store() {
  static ProgressStore s;
  return s;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void set_browser_stage(std::optional<std::string_view> key, std::string_view stage, std::optional<std::string> session,
                       bool running) {
  std::lock_guard lock(store().mutex);
  BrowserCheckProgress& p = store().progress;
  p.stage = std::string(stage);
  p.stage_key = key ? std::optional<std::string>(std::string(*key)) : std::nullopt;
  p.args.clear();
  if (session) p.session = std::move(session);
  p.running = running;
  if (!running) p.last_line.reset();
}

void set_browser_stage_with_args(std::string_view key, std::string_view stage,
                                 std::map<std::string, std::string> args) {
  std::lock_guard lock(store().mutex);
  BrowserCheckProgress& p = store().progress;
  p.stage = std::string(stage);
  p.stage_key = std::string(key);
  p.args = std::move(args);
  p.running = true;
}

void set_browser_last_line(std::optional<std::string> line) {
  std::lock_guard lock(store().mutex);
  store().progress.last_line = std::move(line);
}

void finish_browser_progress() { set_browser_stage(std::nullopt, "", std::nullopt, false); }

BrowserCheckProgress browser_progress_snapshot() {
  std::lock_guard lock(store().mutex);
  return store().progress;
}

std::string browser_progress_json(const BrowserCheckProgress& progress) {
  return codec::to_json_text(
      models::BrowserProgressReply{.stage = progress.stage,
                                   .stage_key = progress.stage_key,
                                   .session = progress.session,
                                   .last_line = progress.last_line,
                                   .running = progress.running,
                                   .args = progress.args.empty() ? std::nullopt : std::optional(progress.args)});
}

void reset_browser_progress() {
  std::lock_guard lock(store().mutex);
  store().progress = BrowserCheckProgress{};
}

std::uint64_t ms_since(std::chrono::steady_clock::time_point started) {
  const auto d = std::chrono::steady_clock::now() - started;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

models::CheckResult install_still_running_result(std::chrono::steady_clock::time_point started) {
  models::CheckResult r;
  r.skipped = true;
  r.message = "Still installing what the browser check needs \u2014 carrying on.";
  r.key = "verify_browser_installing";
  r.latency_ms = ms_since(started);
  return r;
}

models::CheckResult install_stalled_result(std::chrono::steady_clock::time_point started, std::string_view what) {
  finish_browser_progress();
  models::CheckResult r;
  r.message = fmt::format(
      "The {} download has stopped moving \u2014 nothing new for three minutes. Check the internet connection, then "
      "try again.",
      what);
  r.error = fmt::format("{} download: no new bytes for 180 s", what);
  r.key = "verify_browser_install_stalled";
  r.params["what"] = std::string(what);
  r.latency_ms = ms_since(started);
  return r;
}

std::optional<std::string> read_browser_check_language(std::string_view body) {
  auto read = codec::read_from_text<models::CheckLocaleBody>(body);
  if (!read || !read->language) return std::nullopt;
  const std::string tag(base::trim(*read->language));
  if (tag.size() < 2 || tag.size() > 12 || !ascii_letter(tag[0])) return std::nullopt;
  for (char c : tag) {
    if (!ascii_letter(c) && !ascii_digit(c) && c != '-') return std::nullopt;
  }
  std::string lower = tag;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "en" || lower.starts_with("en-")) return std::nullopt;
  return tag;
}

BrowserCheckPage browser_check_page() {
  return {fmt::format("https://{}/browser-automation-works", kCheckPageHost), std::string(kCheckPageText)};
}

std::optional<std::string> find_chrome(const std::function<std::optional<std::string>(std::string_view)>& lookup,
                                       const std::function<bool(const std::filesystem::path&)>& exists) {
  for (std::string_view name : services::kBrowserPrograms) {
    if (auto found = lookup(name)) return found;
  }
  for (std::string_view place : kBrowserInstallPlaces) {
    if (exists(std::filesystem::path(place))) return std::string(place);
  }
  return std::nullopt;
}

namespace {

std::optional<std::string> installed_chrome() {
  return find_chrome([](std::string_view name) { return services::resolve_program(name); },
                     [](const std::filesystem::path& path) {
                       std::error_code ec;
                       return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
                     });
}

}  // namespace

bool chrome_is_installed() { return installed_chrome().has_value(); }

void open_in_chrome(std::string_view address) {
  auto browser = installed_chrome();
  if (!browser) return;
  platform::SpawnOptions options;
  options.program = *browser;
  options.args = {std::string(address)};
  options.out = platform::Stdio::null;
  options.err = platform::Stdio::null;
  options.outlives_parent = true;
  if (auto child = platform::Child::spawn(options)) child->detach();
}

}  // namespace qm::daemon
