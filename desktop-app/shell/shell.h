// The window shell as the desktop core sees it: how a page's call reaches the
// command handler and its one reply goes back, and what command bodies may
// ask of the shell (run a job on the user-interface thread, send an event to
// the page, quit). Command bodies never see the transport behind it:
// NullShell for unit tests, LoopbackShell for the page in a browser on
// 127.0.0.1, and a native window shell later.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace qm::desktop {

// What the channel delivered as the call's body: the JSON text of the
// argument object, or a raw byte payload (which no command accepts).
struct CallBody {
  std::string json = "{}";
  bool raw_bytes = false;
};

// The one-shot answer of a call: it resolves the page's promise with a JSON
// text or rejects it with an error text, once. A second answer is dropped,
// and so is a reply that was never answered when its last copy goes (a task
// cut off by the application's end answers nothing).
class Reply {
 public:
  // `ok` true: `text` is the JSON text of the value; false: the error text.
  using Sink = std::function<void(bool ok, std::string text)>;
  Reply() = default;
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  // True when this call answered; false when it had answered already.
  bool resolve(std::string json_text) { return send(true, std::move(json_text)); }
  bool reject(std::string error_text) { return send(false, std::move(error_text)); }
  bool answered() const { return !state_ || state_->done.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> done{false};
  };
  bool send(bool ok, std::string text) {
    if (!state_ || state_->done.exchange(true)) return false;
    if (state_->sink) state_->sink(ok, std::move(text));
    return true;
  }
  std::shared_ptr<State> state_;
};

// One call of the page: the command name (compared byte for byte), its body,
// the label of the window whose page called, and the reply.
struct Call {
  std::string name;
  CallBody body;
  std::string window = "main";
  Reply reply;
};

// The single command handler a shell delivers every call to. It answers
// false, leaving the call untouched, for a name it does not know; the shell
// then answers "Command <name> not found" itself.
using CommandHandler = std::function<bool(Call& call)>;

// The shell's own answer to an unknown command name.
inline std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// One load of a media address of the private scheme `reviewmedia`: the
// token (the path after the scheme's prefix, percent-decoded) and the
// request's Range header, when it sent one.
struct MediaLoad {
  std::string token;
  std::optional<std::string> range;
};

// What the scheme answers: a status, its headers and the bytes.
struct MediaAnswer {
  unsigned status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The application's answerer of media loads; the shell only carries them.
using MediaServer = std::function<MediaAnswer(const MediaLoad& load)>;

// The file a media token stands for, for a shell that streams it from disk
// itself, and its media type.
struct MediaFile {
  std::filesystem::path path;
  std::string mime;
};
using MediaLookup = std::function<std::optional<MediaFile>(std::string_view token)>;

// A picture as four bytes a pixel (red, green, blue, alpha), rows from top
// to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::string rgba;
  friend bool operator==(const Picture&, const Picture&) = default;
};

// One row of the tray menu: an item (chosen by its id) or a separator.
struct TrayMenuEntry {
  std::string id;
  std::string text;
  bool enabled = true;
  bool separator = false;
  friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};

// The tray icon as it is installed: its picture, tooltip and menu, and who
// hears about a chosen menu item and an activation of the icon itself.
struct TrayDescription {
  std::string id;
  Picture icon;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  std::function<void(std::string id)> on_menu;
  std::function<void()> on_activate;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs `job` on the user-interface thread.
  virtual void post(std::function<void()> job) = 0;
  // Sends the event `name` with a JSON payload to the window `window`, or to
  // every window and listener when none is named.
  virtual void emit(std::string_view name, std::string payload_json,
                    std::optional<std::string> window = std::nullopt) = 0;
  // Ends the event loop; the application ends with `code`.
  virtual void quit(int code) = 0;
  // Takes a JPEG picture of the web content of the window `window` and calls
  // `done` once, from any thread, with its bytes, or with none when no
  // picture could be taken. A shell without a window takes none.
  virtual void capture_jpeg(std::string_view window, std::function<void(std::optional<std::string>)> done) {
    (void)window;
    done(std::nullopt);
  }

  // Window operations by label, on the user-interface thread. False when no
  // window has that label (shells without windows have none).
  // Un-minimises, shows and focuses the window, trying each step.
  virtual bool show_window(std::string_view label) { return label.empty(); }
  virtual bool hide_window(std::string_view label) { return label.empty(); }

  // Creates the window `label` showing the page's file `page` (or brings
  // it up when it exists already). False in a shell without windows.
  virtual bool create_window(std::string_view label, std::string_view page, int width, int height) {
    (void)label, (void)page, (void)width, (void)height;
    return false;
  }

  // The title the window system shows for the window `label`. False when
  // no window has that label.
  virtual bool set_window_title(std::string_view label, const std::string& title) {
    (void)title;
    return label.empty();
  }

  // Moves the window `label` `margin` logical pixels in from the right and
  // top edges of its monitor's work area, whole on screen. False when no
  // window has that label.
  virtual bool place_window_top_right(std::string_view label, int margin) {
    (void)margin;
    return label.empty();
  }

  // Whether an event sent to the window's page now reaches it (the window
  // exists and its page has loaded). A shell without windows passes its
  // events on to whoever listens.
  virtual bool window_ready(std::string_view label) const {
    (void)label;
    return true;
  }

  // The visible top-level windows of this process, topmost first, by
  // handle (a dialog another library opens counts too); and bringing one of
  // them to the front, true when it could be made the foreground window.
  virtual std::vector<std::uintptr_t> visible_top_windows() const { return {}; }
  virtual bool raise_top_window(std::uintptr_t handle) {
    (void)handle;
    return false;
  }

  // A system-wide key (a GTK accelerator such as "<Ctrl><Alt>Return")
  // that runs `pressed` on the user-interface thread, from any application,
  // until it is released. False where the window system has no global keys
  // (Wayland, a shell without windows); holding a held key again replaces
  // its action.
  virtual bool hold_hot_key(std::string_view accelerator, std::function<void()> pressed) {
    (void)accelerator, (void)pressed;
    return false;
  }
  virtual void release_hot_key(std::string_view accelerator) { (void)accelerator; }

  // The standard open-file picker (every file) and folder picker, modal
  // over the window `window` when it exists, with nothing preset. The
  // caller waits while the person chooses; called from a task's thread, not
  // the user-interface thread's jobs. The chosen path, or none when the
  // person cancelled or no picker could be shown (a shell without windows
  // shows none).
  virtual std::optional<std::filesystem::path> pick_file(std::string_view window) {
    (void)window;
    return std::nullopt;
  }
  virtual std::optional<std::filesystem::path> pick_folder(std::string_view window) {
    (void)window;
    return std::nullopt;
  }
  // The folder picker with its title saying what the folder is for; a shell
  // whose pickers take no title shows its plain one.
  virtual std::optional<std::filesystem::path> pick_titled_folder(std::string_view window, std::string_view title) {
    (void)title;
    return pick_folder(window);
  }
  // Whether this shell shows the pickers at all: a page served to a
  // browser has no window of the program's own to show one over.
  virtual bool shows_pickers() const { return false; }

  // The application's default window icon; none in a shell without one.
  virtual std::optional<Picture> window_icon() const { return std::nullopt; }

  // The tray icon, known by its id for the rest of the run. A shell without
  // a tray refuses; the setters do nothing when no tray has `id`.
  virtual Result<void> install_tray(TrayDescription description) {
    (void)description;
    return fail("this shell has no tray");
  }
  virtual bool has_tray(std::string_view id) const { return id.empty(); }
  virtual void set_tray_menu(std::string_view id, std::vector<TrayMenuEntry> menu) { (void)id, (void)menu; }
  virtual void set_tray_tooltip(std::string_view id, std::string tooltip) { (void)id, (void)tooltip; }
  virtual void set_tray_icon(std::string_view id, Picture icon) { (void)id, (void)icon; }
};

}  // namespace qm::desktop
