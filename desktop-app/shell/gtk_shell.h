// The product's window shell: GTK 3 windows showing the embedded page in
// WebKitGTK, the tray icon through AppIndicator, and the event loop on the
// main thread.
//
// The page is served from the private scheme fennick://app/ (registered
// secure, so the microphone may be asked for); the page global is added by
// a user script, each `invoke` comes through a script-message handler and
// is answered by evaluating a script in the page, as are events. There is
// no network port: only the embedded page reaches the commands. The second
// scheme, reviewmedia://, serves only the tokens the media lookup knows,
// with byte ranges.
//
//   auto shell = GtkShell::create(argc, argv, std::move(options));
//   if (!shell) return 1;
//   return (*shell)->run();   // until quit()
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "desktop-app/shell/shell.h"
#include "platform/error.h"

namespace qm::desktop {

class GtkShell : public Shell {
 public:
  struct Options {
    CommandHandler handler;
    std::string title = "Tallyfern";
    Picture icon;
    // A window's close button: the handler decides (hide, keep, quit).
    // Without one the window closes.
    std::function<void(std::string label)> on_close_request;
    // Runs once the window "main" exists, before the loop turns.
    std::function<void()> on_setup;
    // A window's page lost with its web process (crashed, or over its
    // memory): told with the window's label and why, as the page is loaded
    // again.
    std::function<void(std::string label, std::string why)> on_page_lost;
    // The file a reviewmedia token stands for, checked anew at each load.
    MediaLookup media;
    // The language the page reads in (navigator.language), as a language
    // tag, when the program speaks one: WebKit would take the C library's
    // locale, which is English where the system names a language whose
    // locale is not installed, and the page would then read otherwise than
    // the words the program writes for it.
    std::optional<std::string> language;
    // Tests: a PNG of the page in "main" once it has loaded (its text beside
    // it in "<png>.txt", and the JPEG capture_jpeg gives in "<png>.jpg");
    // then the shell quits when asked to.
    std::optional<std::filesystem::path> snapshot_path;
    bool quit_after_snapshot = false;
    // Tests: once "main" has loaded, the page asks for the daemon's stage a
    // few times and, while those wait, for one cheap command; the cheap
    // call's round trip in milliseconds is written to this file.
    std::optional<std::filesystem::path> call_times_path;
    // Tests: once "main" has loaded, the body of this file runs in its page
    // as an async function (a person's clicks, written as the page's own);
    // what it returns is written to "<file>.out" ("error: …" when it
    // throws), and a PNG of the window then to "<file>.png". It runs again
    // once a page lost with its web process has loaded anew.
    std::optional<std::filesystem::path> steps_path;
  };

  // Starts GTK; fails when no display can be opened.
  static Result<std::unique_ptr<GtkShell>> create(int& argc, char**& argv, Options options);
  ~GtkShell() override;

  // Creates the window "main" and runs the loop until quit(); its code.
  int run();

  // A warning box with one OK button, before or without a shell; blocks
  // until dismissed. False when no display can be opened.
  static bool show_warning(const std::string& title, const std::string& body);

  void post(std::function<void()> job) override;
  void emit(std::string_view name, std::string payload_json, std::optional<std::string> window = std::nullopt) override;
  void quit(int code) override;
  // The web view's snapshot of the window, encoded as JPEG.
  void capture_jpeg(std::string_view window, std::function<void(std::optional<std::string>)> done) override;

  bool show_window(std::string_view label) override;
  bool hide_window(std::string_view label) override;
  bool create_window(std::string_view label, std::string_view page, int width, int height) override;
  // Through keybinder, on X11 only.
  bool hold_hot_key(std::string_view accelerator, std::function<void()> pressed) override;
  void release_hot_key(std::string_view accelerator) override;
  bool window_ready(std::string_view label) const override;
  std::optional<Picture> window_icon() const override;
  std::vector<std::uintptr_t> visible_top_windows() const override;
  bool raise_top_window(std::uintptr_t handle) override;
  // A GtkFileChooserNative on the main loop while the caller waits; a
  // picker still open when the shell quits is closed and answers none.
  std::optional<std::filesystem::path> pick_file(std::string_view window) override;
  std::optional<std::filesystem::path> pick_folder(std::string_view window) override;
  std::optional<std::filesystem::path> pick_titled_folder(std::string_view window, std::string_view title) override;
  bool shows_pickers() const override { return true; }

  // A window's size and place as the window system gives them, in
  // physical pixels; none when no window has that label.
  struct Geometry {
    double scale = 1;
    std::optional<std::pair<int, int>> work_position;  // none: no monitor
    std::optional<std::pair<int, int>> work_size;
    std::pair<int, int> inner{0, 0};
    std::pair<int, int> outer{0, 0};
  };
  std::optional<Geometry> window_geometry(std::string_view label) const;
  // Logical pixels. False when no window has that label.
  bool set_window_title(std::string_view label, const std::string& title) override;
  bool resize_window(std::string_view label, int width, int height);
  bool move_window(std::string_view label, int x, int y);
  // Centred in the work area of its monitor, for a window of that size
  // (logical pixels: a size just asked for is not reported at once).
  bool centre_window(std::string_view label, int width, int height);
  bool place_window_top_right(std::string_view label, int margin) override;
  bool window_visible(std::string_view label) const;

  Result<void> install_tray(TrayDescription description) override;
  bool has_tray(std::string_view id) const override;
  void set_tray_menu(std::string_view id, std::vector<TrayMenuEntry> menu) override;
  void set_tray_tooltip(std::string_view id, std::string tooltip) override;
  void set_tray_icon(std::string_view id, Picture icon) override;

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::desktop
