#include "desktop-app/app_wiring.h"

#include <cmath>

namespace qm::desktop {

namespace {

constexpr std::string_view kMain = "main";

Size size_of(std::pair<int, int> wh) {
  return {static_cast<std::uint32_t>(std::max(0, wh.first)), static_cast<std::uint32_t>(std::max(0, wh.second))};
}

}  // namespace

MainWindowHooks gtk_main_window_hooks(GtkShell& shell) {
  MainWindowHooks main;
  // The size last asked for: centring follows it (GTK reports a new size
  // only once the window system has taken it).
  auto asked = std::make_shared<std::optional<Size>>();
  main.exists = [&shell] { return shell.window_geometry(kMain).has_value(); };
  main.visible = [&shell] {
    return ask_event_loop(
        shell, [&shell] { return shell.window_visible(kMain); }, false);
  };
  main.set_title = [&shell](std::string_view title) { shell.set_window_title(kMain, std::string(title)); };
  main.metrics = [&shell] {
    WindowMetrics m;
    const auto g = shell.window_geometry(kMain);
    if (!g) return m;
    m.scale = g->scale;
    if (g->work_position) m.work_position = Point{g->work_position->first, g->work_position->second};
    if (g->work_size) m.work_size = size_of(*g->work_size);
    m.inner = size_of(g->inner);
    m.outer = size_of(g->outer);
    return m;
  };
  main.set_inner_size = [&shell, asked](Size size) {
    *asked = size;
    shell.resize_window(kMain, static_cast<int>(size.width), static_cast<int>(size.height));
  };
  main.move = [&shell](Point at) { shell.move_window(kMain, at.x, at.y); };
  main.centre = [&shell, asked] {
    std::optional<Size> size = *asked;
    if (!size) {
      const auto g = shell.window_geometry(kMain);
      if (!g) return;
      size = Size{static_cast<std::uint32_t>(std::lround(g->inner.first / g->scale)),
                  static_cast<std::uint32_t>(std::lround(g->inner.second / g->scale))};
    }
    shell.centre_window(kMain, static_cast<int>(size->width), static_cast<int>(size->height));
  };
  return main;
}

std::unique_ptr<WindowServices> start_window_services(AppContext& app, bool primary) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast): main.cpp builds the app on a GtkShell
  return start_app_services(app, primary, gtk_main_window_hooks(static_cast<GtkShell&>(app.shell)));
}

}  // namespace qm::desktop
