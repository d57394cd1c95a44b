#include "desktop-app/windows/tray_model.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "core-lib/integrations/agents/session_host.h"
#include "base/paths.h"
#include "decisions/desktop_choices.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "desktop-app/terminal/step_sessions.h"
#include "desktop-app/terminal/terminal_pane.h"
#include "desktop-app/windows/vault_windows.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

constexpr std::string_view kProduct = "Tallyfern";

// Glyphs of 3 × 5 dots for "+" (code 43) to "9" (code 57): one row a
// number, bit 2 the left column.
constexpr std::array<std::array<std::uint8_t, 5>, 15> kGlyphs = {{
    {0, 2, 7, 2, 0},  // +
    {0, 0, 0, 0, 0},  // ,
    {0, 0, 0, 0, 0},  // -
    {0, 0, 0, 0, 0},  // .
    {0, 0, 0, 0, 0},  // /
    {7, 5, 5, 5, 7},  // 0
    {2, 6, 2, 2, 7},  // 1
    {7, 1, 7, 4, 7},  // 2
    {7, 1, 7, 1, 7},  // 3
    {5, 5, 7, 1, 1},  // 4
    {7, 4, 7, 1, 7},  // 5
    {7, 4, 7, 5, 7},  // 6
    {7, 1, 2, 2, 2},  // 7
    {7, 5, 7, 5, 7},  // 8
    {7, 5, 7, 1, 7},  // 9
}};

bool drawable(char c) { return c == '+' || (c >= '0' && c <= '9'); }

void put(Picture& p, std::int64_t x, std::int64_t y, std::array<std::uint8_t, 4> rgba) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 4;
  for (std::size_t i = 0; i < 4; ++i) p.rgba[at + i] = static_cast<char>(rgba[i]);
}

std::string product_text(std::string_view lead) { return std::string(lead) + std::string(kProduct); }

}  // namespace

// ---- Menu ----

tray::UpdateItem update_menu_item(tray::Shown& shown) {
  {
    std::lock_guard lock(shown.update_lock);
    if (shown.update) return *shown.update;
  }
  const decisions::MenuItem item = decisions::update_menu_item(false);
  return {item.label, item.enabled};
}

std::vector<TrayMenuEntry> build_tray_menu(const std::optional<std::string>& status, const tray::UpdateItem& update,
                                           const std::vector<tray::VaultItem>& vaults) {
  std::vector<TrayMenuEntry> menu;
  if (vaults.size() >= 2) {
    for (const tray::VaultItem& vault : vaults) menu.push_back({vault.id, vault.label, true, false});
    menu.push_back({"", "", true, true});
  }
  if (status) {
    menu.push_back({"status", *status, false, false});
    menu.push_back({"", "", true, true});
  }
  menu.push_back({"open", product_text("Open "), true, false});
  menu.push_back({"update", update.text, update.enabled, false});
  menu.push_back({"quit", product_text("Quit "), true, false});
  return menu;
}

// ---- Badge ----

std::string badge_text(std::uint32_t total) { return total >= 10 ? std::string("9+") : std::to_string(total); }

Picture draw_badge(const Picture& icon, std::uint32_t total) {
  Picture out = icon;
  if (total == 0) return out;
  const std::int64_t w = icon.width, h = icon.height;
  if (w < 8 || h < 8 || icon.rgba.size() != static_cast<std::size_t>(w * h * 4)) return out;
  std::string text = badge_text(total);
  std::erase_if(text, [](char c) { return !drawable(c); });
  const std::int64_t n = static_cast<std::int64_t>(text.size());
  const std::int64_t d = std::max<std::int64_t>(1, h * 58 / 700);
  const std::int64_t badge_h = 7 * d, text_w = (4 * n - 1) * d;
  const std::int64_t b = std::max(7 * d, (4 * n + 1) * d);
  const std::int64_t r = 7 * d / 2, x0 = w - b;
  constexpr std::array<std::uint8_t, 4> kRed = {0xE5, 0x1F, 0x1F, 0xFF};
  constexpr std::array<std::uint8_t, 4> kWhite = {0xFF, 0xFF, 0xFF, 0xFF};
  for (std::int64_t y = 0; y < badge_h && y < h; ++y) {
    for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < w; ++x) {
      bool inside = true;
      if (x < x0 + r) {
        inside = (x - (x0 + r)) * (x - (x0 + r)) + (y - r) * (y - r) <= r * r;
      } else if (x >= w - r) {
        inside = (x - (w - 1 - r)) * (x - (w - 1 - r)) + (y - r) * (y - r) <= r * r;
      }
      if (inside) put(out, x, y, kRed);
    }
  }
  const std::int64_t p = (b - text_w) / 2;
  for (std::int64_t k = 0; k < n; ++k) {
    const auto& glyph = kGlyphs[static_cast<std::size_t>(text[static_cast<std::size_t>(k)] - '+')];
    const std::int64_t left = x0 + p + 4 * d * k;
    for (std::int64_t row = 0; row < 5; ++row) {
      for (std::int64_t col = 0; col < 3; ++col) {
        if ((glyph[static_cast<std::size_t>(row)] >> (2 - col) & 1) == 0) continue;
        for (std::int64_t dy = 0; dy < d; ++dy) {
          for (std::int64_t dx = 0; dx < d; ++dx) put(out, left + col * d + dx, d + row * d + dy, kWhite);
        }
      }
    }
  }
  return out;
}

Picture default_app_icon(int size) {
  Picture icon{size, size, std::string(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, '\0')};
  const double s = size, radius = s * 0.22, inset = s * 0.04;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // A rounded tile: the distance outside the rounded rectangle.
      const double cx = std::clamp(x + 0.5, inset + radius, s - inset - radius);
      const double cy = std::clamp(y + 0.5, inset + radius, s - inset - radius);
      const double outside = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius;
      if (outside > 0.5) continue;
      const double alpha = std::clamp(0.5 - outside, 0.0, 1.0);
      // Deep green, lighter towards the top; a pale leaf stroke across.
      const double t = y / s;
      std::array<std::uint8_t, 4> colour = {
          static_cast<std::uint8_t>(38 + 20 * (1 - t)), static_cast<std::uint8_t>(98 + 40 * (1 - t)),
          static_cast<std::uint8_t>(78 + 20 * (1 - t)), static_cast<std::uint8_t>(alpha * 255)};
      const double u = (x + 0.5) / s - 0.5, v = (y + 0.5) / s - 0.5;
      const bool leaf = std::abs(u + v) < 0.05 + 0.25 * (0.36 - (u - v) * (u - v)) && std::abs(u - v) < 0.55;
      if (leaf) colour = {236, 226, 196, colour[3]};
      put(icon, x, y, colour);
    }
  }
  return icon;
}

// ---- On the event loop ----

void show_main_window(AppContext& app) {
  if (!app.shell.show_window("main")) append_app_log("tray", "asked to open the window and there is none");
}

void install_tray(AppContext& app) {
  const auto icon = app.shell.window_icon();
  if (!icon) {
    append_app_log("tray", "could not install the tray: no default window icon to use in the tray");
    return;
  }
  TrayDescription description;
  description.id = std::string(kTrayId);
  description.icon = *icon;
  description.tooltip = tray_tooltip(EngineState::checking, 0);
  description.menu = build_tray_menu(engine_state_words(EngineState::checking, 0), update_menu_item(app.shown), {});
  description.on_menu = [&app](std::string id) { on_tray_menu_event(app, id); };
  description.on_activate = [&app] { show_main_window(app); };
  if (auto installed = app.shell.install_tray(std::move(description)); !installed) {
    append_app_log("tray", "could not install the tray: tray: " + installed.error().display());
  }
}

void refresh_tray(AppContext& app, EngineState state, std::uint64_t items, std::vector<tray::VaultItem> vaults) {
  if (!app.shell.has_tray(kTrayId)) return;
  const std::optional<std::string> status = engine_state_words(state, items);
  {
    std::lock_guard lock(app.shown.status_lock);
    app.shown.status = status;
  }
  {
    std::lock_guard lock(app.shown.vaults_lock);
    app.shown.vaults = vaults;
  }
  app.shell.set_tray_tooltip(kTrayId, tray_tooltip(state, items));
  app.shell.set_tray_menu(kTrayId, build_tray_menu(status, update_menu_item(app.shown), vaults));
}

void draw_tray_badge(AppContext& app, std::uint32_t total) {
  if (!app.shell.has_tray(kTrayId)) return;
  const auto icon = app.shell.window_icon();
  if (!icon) return;
  {
    std::lock_guard lock(app.shown.badge_lock);
    app.shown.badge = total;
  }
  app.shell.set_tray_icon(kTrayId, draw_badge(*icon, total));
}

void on_tray_menu_event(AppContext& app, std::string_view id) {
  if (id == "vault-primary" || id == "open") {
    show_main_window(app);
  } else if (id == "quit") {
    quit_application(app);
  } else if (id == "update") {
    run_update_action(app);
  } else if (id.starts_with("vault:")) {
    const std::string_view vault = id.substr(6);
    for (const WindowRecord& record : list_vault_windows()) {
      if (record.vault == vault) {
        bring_window_forward(record);
        break;
      }
    }
  }
}

fs::path close_explained_marker() { return base::app_cache_dir() / "window-close-explained"; }

// ---- Quitting ----

// What the shells install for quitting and the tray's actions: set by the
// shell at start-up, before any command, and read from the shell's own
// callbacks, which have no command context.
ShellHooks& shell_hooks() {
  static ShellHooks hooks;
  return hooks;
}

void run_update_action(AppContext& app) {
  (void)app;
  const ShellHooks& hooks = shell_hooks();
  if (!hooks.check_for_updates_with_ui) {
    append_app_log("updates", decisions::update_menu_item(false).label);
    return;
  }
  hooks.check_for_updates_with_ui();
}

void quit_application(AppContext& app) {
  append_app_log("tray", "quit");
  if (!chosen_vault()) {
    const std::vector<WindowRecord> others = non_primary_windows();
    write_restore_list(others);
    for (const WindowRecord& other : others) post_window_close(other);
  }
  remove_own_window_record();
  const ShellHooks& hooks = shell_hooks();
  if (hooks.update_cleanup) hooks.update_cleanup();
  // The open terminal pane's tmux client goes; the round it showed runs on.
  close_pty_session(app.session);
  {
    std::lock_guard lock(app.session.fields);
    app.session.name.reset();
  }
  // This vault's sign-in steps go with its window; another vault's stay.
  if (agents::session_host_found()) {
    for (auto step : {decisions::SetupSessionStep::sign_in, decisions::SetupSessionStep::claude_first_run}) {
      (void)step_end(decisions::setup_session_name(step));
    }
  }
  // The daemon this copy started goes with it; an adopted one serves on.
  stop_daemon_on_quit(app.owned);
  app.shell.quit(0);
}

}  // namespace qm::desktop
