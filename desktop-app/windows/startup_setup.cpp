#include "desktop-app/windows/startup_setup.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "codec/json_writer.h"
#include "base/http_client.h"
#include "base/paths.h"
#include "base/temp_leftovers.h"
#include "base/text.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/dispatch/first_run_flag.h"
#include "desktop-app/windows/startup.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

std::uint32_t logical_size(double physical, double scale) {
  const double v = std::round(physical / scale);
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

std::int32_t logical_position(double physical, double scale) {
  const double v = std::round(physical / scale);
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(v);
}

Size logical(Size s, double scale) { return {logical_size(s.width, scale), logical_size(s.height, scale)}; }

// One side: the inner length, at most what the work area leaves beside the
// frame (at least 1), then at least the minimum; unchanged without a work area.
std::uint32_t fitted(std::uint32_t inner, std::uint32_t work, std::uint32_t frame, std::uint32_t minimum) {
  if (work == 0) return inner;
  const std::uint32_t room = work > frame ? work - frame : 1;
  return std::max(std::min(inner, std::max<std::uint32_t>(room, 1)), minimum);
}

// Half the room left, rounded down, 0 when there is none.
std::int64_t half_room(std::int64_t work, std::int64_t used) { return work > used ? (work - used) / 2 : 0; }

bool has_vault_option(const std::vector<std::string>& arguments) {
  for (const std::string& a : arguments) {
    if (a == "--vault" || a.starts_with("--vault=")) return true;
  }
  return false;
}

template <class F, class... A>
void run_step(const F& step, A&&... args) {
  if (step) step(std::forward<A>(args)...);
}

void fit_window(const StartupSteps& steps) {
  if (!steps.main_metrics) return;
  const WindowFit fit = fit_main_window(steps.main_metrics());
  if (!fit.size) return;
  if (fit.log_line) append_app_log("window", *fit.log_line);
  run_step(steps.set_main_inner_size, *fit.size);
  if (fit.position) {
    run_step(steps.move_main, *fit.position);
  } else {
    run_step(steps.centre_main);
  }
}

}  // namespace

WindowFit fit_main_window(const WindowMetrics& m) {
  const double scale = m.scale && *m.scale > 0 ? *m.scale : 1.0;
  const Size inner = m.inner ? logical(*m.inner, scale) : Size{1080, 760};
  const Size outer = m.outer ? logical(*m.outer, scale) : inner;
  const std::optional<Size> work = m.work_size ? std::optional(logical(*m.work_size, scale)) : std::nullopt;
  const Size frame{outer.width > inner.width ? outer.width - inner.width : 0,
                   outer.height > inner.height ? outer.height - inner.height : 0};
  const Size area = work.value_or(Size{});
  const Size size{fitted(inner.width, area.width, frame.width, kMinWidth),
                  fitted(inner.height, area.height, frame.height, kMinHeight)};
  WindowFit fit;
  if (size == inner) return fit;
  fit.size = size;
  fit.log_line = fmt::format("inner {}x{} + frame {}x{} would not fit work area {}x{}; opening {}x{}", inner.width,
                             inner.height, frame.width, frame.height, area.width, area.height, size.width, size.height);
  if (area.width != 0 && area.height != 0) {
    const Point at = m.work_position ? Point{logical_position(m.work_position->x, scale),
                                             logical_position(m.work_position->y, scale)}
                                     : Point{};
    const std::int64_t x = at.x + half_room(area.width, std::int64_t{size.width} + frame.width);
    const std::int64_t y = at.y + half_room(area.height, std::int64_t{frame.height} + size.height);
    fit.position = Point{static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)),
                         static_cast<std::int32_t>(std::clamp<std::int64_t>(y, INT32_MIN, INT32_MAX))};
  }
  return fit;
}

void stamp_first_seen(const std::optional<fs::path>& local_dir, std::uint64_t now) {
  if (!local_dir) return;
  const fs::path stamp = first_seen_path(*local_dir);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(stamp, ec)) && !ec) return;
  fs::create_directories(stamp.parent_path(), ec);
  if (ec) return;
  // Made only when absent: a second start never rewrites it.
  [[maybe_unused]] auto written = platform::write_new_file_synced(stamp, std::to_string(now));
}

void roll_app_log() {
  const fs::path log = app_log_path();
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(log, ec);
  if (ec || size <= kLogRollBytes) return;
  const fs::path old = log.string() + ".old";
  fs::rename(log, old, ec);
  if (ec) {
    append_app_log("log",
                   fmt::format("could not roll {} ({}) — it will keep growing", log.filename().string(), ec.message()));
  } else {
    append_app_log("log", fmt::format("rolled {} bytes to {}", size, old.filename().string()));
  }
}

std::string window_record_json(const fs::path& vault, std::uint64_t pid, std::int64_t hwnd, bool primary,
                               std::string_view build) {
  // Written member by member: the record keeps this order.
  return fmt::format(R"({{"vault":{},"pid":{},"hwnd":{},"primary":{},"build":{}}})",
                     json::to_text(json::Value(vault.string())), pid, hwnd, primary ? "true" : "false",
                     json::to_text(json::Value(build)));
}

void write_window_record(const fs::path& record, const std::string& json) {
  std::error_code ec;
  fs::create_directories(record.parent_path(), ec);
  if (ec) return;
  fs::path temp = record;
  temp.replace_extension(".json.tmp");
  if (!platform::write_file_synced(temp, json)) return;
  fs::rename(temp, record, ec);
}

void run_start_up(const StartupSteps& s) {
  // What a killed writer of the person's programs left where this copy
  // writes (the vault's settings folder; the seal of the consent among the
  // receipts in the private folder): a file of a writer still running stays.
  const fs::file_time_type started = fs::file_time_type::clock::now();
  std::size_t swept = base::sweep_temp_leftovers_under(base::vault_config_dir(s.vault), started, true);
  if (auto private_folder = platform::daemon_private_folder()) {
    swept += base::sweep_temp_leftovers_under(*private_folder, started, true);
  }
  if (swept > 0) append_app_log("launch", fmt::format("removed {} unfinished file(s) left by a killed writer", swept));
  stamp_first_seen(s.local_dir, unix_now_secs());
  if (s.primary) roll_app_log();
  append_app_log("build", kBuildBanner);
  if (s.primary) run_step(s.remove_update_leftovers, s.exe_dir);
  const bool has_main = s.has_main_window && s.has_main_window();
  if (has_main) {
    run_step(s.set_main_title, vault_window_title(s.vault));
    run_step(s.attach_mic_permission);
  } else {
    run_step(s.mic_log, "no webview window named 'main' — permission handler NOT attached");
  }
  if (!has_vault_option(s.arguments)) run_step(s.start_quit_listener);
  if (has_main) fit_window(s);
  if (s.window_record) {
    const std::int64_t hwnd = has_main && s.main_handle ? s.main_handle() : 0;
    write_window_record(*s.window_record, window_record_json(s.vault, s.pid, hwnd, s.primary, s.build_stamp));
  }
  if (!s.primary) {
    append_app_log("windows", fmt::format("vault window for {}", s.vault.string()));
    run_step(s.start_daemon_watchdog);
    return;
  }
  run_step(s.start_reopen_vault_windows);
  if (s.has_account_service && s.has_account_service()) run_step(s.start_data_session_keeper);
  run_step(s.bind_update_library);
  run_step(s.start_update_watcher);
  run_step(s.install_tray);
  run_step(s.start_daemon_watchdog);
}

CloseOutcome window_closing(std::string_view label, const CloseSteps& s) {
  if (label == "listen") {
    run_step(s.cancel_listen);
    return CloseOutcome::cancel_listen;
  }
  if (s.vault_window) {
    run_step(s.quit);
    return CloseOutcome::quit;
  }
  if (s.close_explained && s.close_explained()) {
    run_step(s.hide, label);
    return CloseOutcome::hide;
  }
  if (s.ask_page_first_close && s.ask_page_first_close()) return CloseOutcome::asked_page;
  append_app_log("tray", "could not ask the page to explain the close — hiding anyway");
  run_step(s.hide, label);
  return CloseOutcome::hide;
}

void reopen_vault_windows(const fs::path& restore_list, const std::function<qm::Result<void>(const fs::path&)>& open,
                          std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  auto text = platform::read_regular_file(restore_list, 1024 * 1024);
  if (!text) return;
  std::error_code ec;
  fs::remove(restore_list, ec);  // used once, whatever happens next
  std::size_t start = 0;
  while (start <= text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    const std::string line(base::trim(std::string_view(*text).substr(start, end - start)));
    start = end + 1;
    if (line.empty()) continue;
    const fs::path folder(line);
    if (!fs::is_directory(folder, ec) || !is_vault_dir(folder)) {
      append_app_log("windows", fmt::format("not reopening {}: the folder is gone or not ours", line));
      continue;
    }
    if (auto opened = open ? open(folder) : qm::Result<void>(); !opened) {
      append_app_log("windows", fmt::format("could not reopen {}: {}", line, opened.error().display()));
    }
  }
}

void keep_data_session(const std::function<void()>& hand_over, const std::function<bool()>& keep_going,
                       std::chrono::milliseconds period) {
  do {
    if (hand_over) hand_over();
    std::this_thread::sleep_for(period);
  } while (!keep_going || keep_going());
}

void watch_for_update_start(const std::function<bool()>& ready, const std::function<void()>& start,
                            const std::function<bool()>& keep_going, std::chrono::milliseconds period) {
  while (!keep_going || keep_going()) {
    std::this_thread::sleep_for(period);
    if (ready && ready()) {
      if (start) start();
      return;
    }
  }
}

bool first_run_over(const FirstRunFacts& facts) {
  return facts.vault_is_ours && (facts.setup_answered || facts.setup_skipped) && facts.first_run_done;
}

bool update_checks_may_start(bool main_visible, bool first_run_showing) {
  return main_visible && !first_run_showing && first_run_over(first_run_facts());
}

qm::Result<std::string> post_json_long_wait(std::string_view url, const json::Value& body,
                                            std::chrono::milliseconds limit) {
  base::HttpClient client({.connect_timeout = limit, .timeout = limit});
  auto reply = client.send(base::HttpRequest::json("POST", std::string(url), json::to_text(body)));
  if (!reply) return qm::fail(reply.error().display());
  if (auto bad = reply->error_for_status(); !bad) return qm::fail(bad.error().display());
  auto text = reply->text();
  if (!text) return qm::fail(text.error().display());
  return std::move(*text);
}

qm::Result<void> remove_file_at(const fs::path& path) {
  // unlink, not remove: a folder of that name is not a file and stays.
  if (::unlink(path.c_str()) != 0) return qm::fail(std::string(std::strerror(errno)));
  return {};
}

}  // namespace qm::desktop
