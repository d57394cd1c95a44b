#include "desktop-app/shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "base/paths.h"
#include "desktop-app/shell/allocator_scavenge.h"
#include "desktop-app/shell/byte_range.h"
#include "desktop-app/shell/page_scripts.h"
#include "desktop-app/ui/assets.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

constexpr const char* kPageScheme = "fennick";
constexpr const char* kMediaScheme = "reviewmedia";
constexpr std::string_view kPageOrigin = "fennick://app/";
constexpr const char* kMessageHandler = "fennick";
// The event that tells a page its window moved or changed (tell_window_moved).
constexpr std::string_view kWindowMovedEvent = "window:moved";
constexpr double kMemoryPollSeconds = 120;
// The folder beside the program of the module WebKit loads into each web
// process (it loads every module the folder holds).
constexpr std::string_view kWebProcessFolder = "web-process";
// A media file opened where it lies (not through a link at its own name, and
// without waiting on a FIFO), when it is a regular file; fd -1 otherwise.
struct OpenedMedia {
  int fd = -1;
  std::uint64_t size = 0;
};

OpenedMedia open_media(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  return {fd, static_cast<std::uint64_t>(st.st_size)};
}

// Reads the part into `body`; the Content-Range follows what was read (the
// file may have shrunk since its size was taken). False when nothing could.
bool read_media_part(int fd, ByteRange& part, std::string& body) {
  body.resize(static_cast<std::size_t>(part.length));
  std::size_t got = 0;
  while (got < body.size()) {
    const ssize_t n = ::pread(fd, body.data() + got, body.size() - got, static_cast<off_t>(part.first + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  body.resize(got);
  if (got == 0) return false;
  if (got != part.length) {
    const auto size = part.content_range.substr(part.content_range.rfind('/') + 1);
    part.length = got;
    part.content_range =
        "bytes " + std::to_string(part.first) + "-" + std::to_string(part.first + got - 1) + "/" + size;
  }
  return true;
}

struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool loaded = false;
  std::string uri;  // the page it shows
  // When its page was last lost with its web process, and how many times
  // in a row within a minute of each other.
  std::chrono::steady_clock::time_point page_lost{};
  int losses = 0;
};

struct Tray {
  std::string id;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::function<void(std::string)> on_menu;
  std::function<void()> on_activate;
  fs::path icon_folder;
  int icon_serial = 0;
};

GdkPixbuf* pixbuf_of(const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(picture.rgba.data(), picture.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, picture.width, picture.height, picture.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// Runs `job` on the main loop's thread: at once when called there (the
// loop's owner), else queued to the loop. g_main_context_invoke would run it
// on the calling thread whenever no thread owned the context, as before the
// loop starts, when the window's services already run threads of their own.
void on_main_thread(std::function<void()> job) {
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) {
    job();
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, context);
  g_source_unref(source);
}

void finish_with_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_strdup(text.c_str()), static_cast<gssize>(text.size()), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

struct GtkShell::Impl {
  Options options;
  // GTK may be called from the thread that made the shell only; calls of the
  // page are answered on workers (below), so window operations they ask for
  // come from other threads.
  std::thread::id ui_thread = std::this_thread::get_id();
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread; }

  // Runs `job` on the user-interface thread and waits for its answer;
  // `fallback` when the loop does not get to it within five seconds (it has
  // quit, or a modal loop of its own holds it).
  template <class T, class F>
  T ui_answer(F job, T fallback) {
    if (on_ui_thread()) return job();
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    on_main_thread([promise, job = std::move(job)]() mutable { promise->set_value(job()); });
    if (quitting || answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return fallback;
    return answer.get();
  }

  // The page's calls, answered on workers so that a body that waits (the
  // daemon, a file, a child program) never holds the window: the call's
  // reply posts its answer back to the main loop. Workers are made as calls
  // wait for one, up to kCallWorkers, and end with the shell.
  static constexpr std::size_t kCallWorkers = 16;
  struct CallQueue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    std::size_t idle = 0;
    bool stopping = false;
    std::vector<std::thread> workers;
  } calls;

  void answer_on_worker(std::function<void()> job) {
    std::lock_guard hold(calls.lock);
    if (calls.stopping) return;
    calls.jobs.push_back(std::move(job));
    if (calls.idle == 0 && calls.workers.size() < kCallWorkers) {
      calls.workers.emplace_back([this] { call_worker(); });
    } else {
      calls.ready.notify_one();
    }
  }

  void call_worker() {
    std::unique_lock hold(calls.lock);
    for (;;) {
      ++calls.idle;
      calls.ready.wait(hold, [this] { return calls.stopping || !calls.jobs.empty(); });
      --calls.idle;
      if (calls.stopping) return;
      auto job = std::move(calls.jobs.front());
      calls.jobs.pop_front();
      hold.unlock();
      job();
      hold.lock();
    }
  }

  void stop_call_workers() {
    {
      std::lock_guard hold(calls.lock);
      calls.stopping = true;
      calls.jobs.clear();
    }
    calls.ready.notify_all();
    for (auto& worker : calls.workers) worker.join();
    calls.workers.clear();
  }

  WebKitWebContext* context = nullptr;
  std::map<std::string, Window, std::less<>> windows;
  std::map<std::string, Tray, std::less<>> trays;
  std::atomic<int> exit_code{0};
  std::atomic<bool> quitting{false};
  bool snapshot_taken = false;
  // The held global keys and their actions (user-interface thread only).
  bool keybinder_ready = false;
  std::map<std::string, std::function<void()>, std::less<>> hot_keys;
  // The picker now shown (main loop only), closed when the shell quits.
  GtkNativeDialog* open_picker = nullptr;
  // The page global, injected into every page before its own scripts.
  std::string page_global;

  Window* find_window(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }
  const Window* find_window(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }

  std::string window_of_view(WebKitWebView* view) const {
    for (const auto& [label, window] : windows) {
      if (window.view == view) return label;
    }
    return "";
  }

  // ---- The page's scheme ----

  void serve_page(WebKitURISchemeRequest* request) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    if (!uri.starts_with(kPageOrigin)) {
      finish_with_text(request, 404, "Not Found");
      return;
    }
    std::string path = raw_path != nullptr ? raw_path : "/";
    if (path.empty()) path = "/";
    // The listen window is a view of the one page, chosen by its address.
    const ui::Asset* asset = ui::find_asset(path == "/listen.html" ? std::string("/index.html") : path);
    if (asset == nullptr) {
      finish_with_text(request, 404, "Not Found");
      return;
    }
    auto bytes = ui::decompress(*asset);
    if (!bytes) {
      finish_with_text(request, 500, "the asset does not decode");
      return;
    }
    const gsize size = bytes->size();
    auto* owned = new std::string(std::move(*bytes));
    GBytes* data = g_bytes_new_with_free_func(
        owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    // The media type alone; its parameters go in the header.
    const std::string_view type = asset->content_type;
    webkit_uri_scheme_response_set_content_type(response, std::string(type.substr(0, type.find(';'))).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", ui::content_security_policy(kMediaScheme).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // ---- The review media scheme: registered tokens only, with ranges ----

  void serve_media(WebKitURISchemeRequest* request) {
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string token = percent_decoded(raw_path != nullptr ? raw_path : "");
    if (token.starts_with('/')) token.erase(0, 1);
    std::optional<std::string> range;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      if (const char* value = soup_message_headers_get_one(headers, "Range")) range = value;
    }
    auto lookup = options.media;
    g_object_ref(request);
    std::thread([request, token = std::move(token), range = std::move(range), lookup = std::move(lookup)] {
      std::optional<MediaFile> media = lookup ? lookup(token) : std::nullopt;
      OpenedMedia opened = media ? open_media(media->path) : OpenedMedia{};
      ByteRange part;
      std::string body;
      if (opened.fd >= 0) {
        part = byte_range_of(range, opened.size, kMediaPartBytes);
        // A whole file is streamed from the opened descriptor; a part is
        // read here.
        if (part.status == 206 && !read_media_part(opened.fd, part, body)) {
          ::close(opened.fd);
          opened.fd = -1;
        }
      }
      on_main_thread([request, fd = opened.fd, part, body = std::move(body), media = std::move(media)] {
        if (fd < 0) {
          finish_with_text(request, 404, "Not Found");
          g_object_unref(request);
          return;
        }
        GInputStream* stream = nullptr;
        gint64 length = 0;
        if (part.status == 200) {
          stream = g_unix_input_stream_new(fd, TRUE);
          length = static_cast<gint64>(part.length);
        } else {
          ::close(fd);
          auto* owned = new std::string(body);
          GBytes* data = g_bytes_new_with_free_func(
              owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
          stream = g_memory_input_stream_new_from_bytes(data);
          g_bytes_unref(data);
          length = static_cast<gint64>(body.size());
        }
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(part.status), nullptr);
        webkit_uri_scheme_response_set_content_type(response, media->mime.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        soup_message_headers_append(headers, "Accept-Ranges", "bytes");
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        if (!part.content_range.empty())
          soup_message_headers_append(headers, "Content-Range", part.content_range.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_object_unref(request);
      });
    }).detach();
  }

  // ---- Calls and events ----

  void on_message(WebKitWebView* from, const std::string& text) {
    const std::string label = window_of_view(from);
    const char* uri = from != nullptr ? webkit_web_view_get_uri(from) : nullptr;
    // Only the embedded page speaks to the commands.
    if (label.empty() || uri == nullptr || !std::string_view(uri).starts_with(kPageOrigin)) return;
    auto message = json::parse(text);
    if (!message || !message->is_object()) return;
    const json::Value* id = message->find("id");
    const json::Value* name = message->find("name");
    const json::Value* args = message->find("args");
    if (id == nullptr || id->kind() != json::Kind::u64 || name == nullptr || !name->is_string()) return;
    const std::uint64_t call_id = id->as_u64();
    Call call;
    call.name = name->as_string().str();
    call.body.json = args != nullptr ? json::to_text(*args) : std::string("{}");
    call.window = label;
    call.reply = Reply([this, label, call_id](bool ok, std::string answer) {
      std::string script = answer_script(call_id, ok, answer);
      on_main_thread([this, label, script = std::move(script)] { run_script(label, script); });
    });
    answer_on_worker([this, call = std::move(call)]() mutable {
      if (!options.handler || !options.handler(call)) call.reply.reject(command_not_found_text(call.name));
    });
  }

  void run_script(std::string_view label, const std::string& script) {
    Window* window = find_window(label);
    if (window == nullptr || window->view == nullptr) return;
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  // ---- Windows ----

  // A window's first size within the screen's work area, its title bar
  // included (the window manager adds it above the size asked for): on a
  // small screen (800x600) the window opens whole, never taller than it.
  static void fit_to_screen(int& width, int& height) {
    constexpr int kTitleBarRoom = 40;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width > 0) width = std::min(width, area.width);
    if (area.height > kTitleBarRoom) height = std::min(height, area.height - kTitleBarRoom);
  }

  Window& make_window(const std::string& label, std::string_view page, int width, int height) {
    Window& w = windows[label];
    w.label = label;
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w.window), options.title.c_str());
    fit_to_screen(width, height);
    gtk_window_set_default_size(GTK_WINDOW(w.window), width, height);
    if (label == "main") {
      GdkGeometry hints{};
      hints.min_width = 720;
      hints.min_height = 528;
      gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (GdkPixbuf* icon = pixbuf_of(options.icon)) {
      gtk_window_set_icon(GTK_WINDOW(w.window), icon);
      g_object_unref(icon);
    }
    // A content manager per window: a message tells by its manager which
    // window's page sent it.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(page_global.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_object_set_data_full(G_OBJECT(content), "fennick-label", g_strdup(label.c_str()), g_free);
    g_signal_connect(content, "script-message-received::fennick",
                     G_CALLBACK(+[](WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       JSCValue* value = webkit_javascript_result_get_js_value(result);
                       if (!jsc_value_is_string(value)) return;
                       const char* label =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(manager), "fennick-label"));
                       Window* from = self->find_window(label != nullptr ? label : "");
                       if (from == nullptr) return;
                       char* text = jsc_value_to_string(value);
                       self->on_message(from->view, text);
                       g_free(text);
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
    if (label == "main" && options.steps_path) watch_step_lines(content);
    w.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(w.view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    g_object_set_data_full(G_OBJECT(w.window), "fennick-label", g_strdup(label.c_str()), g_free);
    g_signal_connect(w.window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                       auto* self = static_cast<Impl*>(data);
                       const std::string label =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "fennick-label"));
                       if (!self->options.on_close_request) return FALSE;
                       self->options.on_close_request(label);
                       return TRUE;
                     }),
                     this);
    g_signal_connect(w.window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       const std::string label =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "fennick-label"));
                       self->windows.erase(label);
                     }),
                     this);
    g_signal_connect(w.view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                       if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                           type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                         return FALSE;
                       auto* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       // The page's windows show only the page (and its frames of
                       // drafts, made from text in place).
                       const std::string_view to = target != nullptr ? target : "";
                       if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                           (to.starts_with(kPageOrigin) || to == "about:blank" || to == "about:srcdoc")) {
                         webkit_policy_decision_use(decision);
                       } else {
                         webkit_policy_decision_ignore(decision);
                       }
                       return TRUE;
                     }),
                     nullptr);
    g_signal_connect(w.view, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                       // The microphone only: audio without video.
                       if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
                         auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
                         if (webkit_user_media_permission_is_for_audio_device(media) &&
                             !webkit_user_media_permission_is_for_video_device(media)) {
                           webkit_permission_request_allow(request);
                           return TRUE;
                         }
                       }
                       webkit_permission_request_deny(request);
                       return TRUE;
                     }),
                     nullptr);
    g_signal_connect(w.view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       auto* self = static_cast<Impl*>(data);
                       const std::string label = self->window_of_view(view);
                       if (Window* w = self->find_window(label)) w->loaded = true;
                       if (label == "main") self->maybe_snapshot();
                       if (label == "main") self->maybe_time_calls();
                       if (label == "main") self->maybe_run_steps();
                     }),
                     this);
    g_signal_connect(w.view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                       self->page_lost(self->window_of_view(view), reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                                       ? "its web process went over its memory limit"
                                                                       : "its web process ended unexpectedly");
                     }),
                     this);
    watch_window(w);
    w.uri = std::string(kPageOrigin) + std::string(page);
    webkit_web_view_load_uri(w.view, w.uri.c_str());
    gtk_widget_show_all(w.window);
    return w;
  }

  // A page lost with its web process leaves the window a still picture that
  // answers nothing, not even its close button (the page asks): the page is
  // loaded again in a new one, and brings back what the person had typed
  // from the drafts. A page that keeps losing it is loaded again ever less
  // often rather than in a loop.
  void page_lost(const std::string& label, const char* why) {
    Window* w = find_window(label);
    if (w == nullptr) return;
    w->loaded = false;
    if (label == "main") steps_started = false;
    const auto now = std::chrono::steady_clock::now();
    w->losses = w->losses > 0 && now - w->page_lost < std::chrono::minutes(1) ? w->losses + 1 : 1;
    w->page_lost = now;
    const unsigned wait_seconds = w->losses <= 2 ? 0 : std::min(60u, 5u << std::min(w->losses - 3, 4));
    if (options.on_page_lost)
      options.on_page_lost(label, wait_seconds == 0 ? std::string(why) + "; its page is loaded again"
                                                    : std::string(why) + "; its page is loaded again in " +
                                                          std::to_string(wait_seconds) + " s");
    struct Again {
      Impl* self;
      std::string label;
    };
    const auto again = +[](gpointer data) -> gboolean {
      auto* a = static_cast<Again*>(data);
      if (Window* at = a->self->find_window(a->label)) webkit_web_view_load_uri(at->view, at->uri.c_str());
      return G_SOURCE_REMOVE;
    };
    const auto drop = +[](gpointer data) { delete static_cast<Again*>(data); };
    if (wait_seconds == 0)
      g_idle_add_full(G_PRIORITY_DEFAULT, again, new Again{this, label}, drop);
    else
      g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, wait_seconds, again, new Again{this, label}, drop);
  }

  // The window's own word of what moves its page on the screen or takes it
  // from the person (its size, place or scale set, the focus gone or back,
  // shown or hidden, another monitor): the page starts the wait of every
  // button that waits, as for a move it saw itself, whenever the web view
  // tells it late or not at all.
  void tell_window_moved(GtkWidget* widget, const char* why) {
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "fennick-label"));
    if (label == nullptr) return;
    auto made = event_script(kWindowMovedEvent, "\"" + std::string(why) + "\"");
    if (made) run_script(label, *made);
  }
  bool monitors_watched = false;
  void watch_window(Window& w) {
    // One handler tells each event by its type.
    const auto told = +[](GtkWidget* widget, GdkEvent* event, gpointer data) -> gboolean {
      const char* why = "state";
      switch (event->type) {
        case GDK_CONFIGURE:
          why = "configure";
          break;
        case GDK_FOCUS_CHANGE:
          why = event->focus_change.in ? "focus-in" : "focus-out";
          break;
        case GDK_MAP:
          why = "map";
          break;
        case GDK_UNMAP:
          why = "unmap";
          break;
        default:
          break;
      }
      static_cast<Impl*>(data)->tell_window_moved(widget, why);
      return FALSE;
    };
    for (const char* signal :
         {"configure-event", "focus-in-event", "focus-out-event", "map-event", "unmap-event", "window-state-event"})
      g_signal_connect(w.window, signal, G_CALLBACK(told), this);
    g_signal_connect(w.window, "notify::scale-factor", G_CALLBACK(+[](GObject* widget, GParamSpec*, gpointer data) {
                       static_cast<Impl*>(data)->tell_window_moved(GTK_WIDGET(widget), "scale");
                     }),
                     this);
    g_signal_connect(w.window, "screen-changed", G_CALLBACK(+[](GtkWidget* widget, GdkScreen*, gpointer data) {
                       static_cast<Impl*>(data)->tell_window_moved(widget, "monitor");
                     }),
                     this);
    if (GdkScreen* screen = gtk_widget_get_screen(w.window); screen != nullptr && !monitors_watched) {
      // One screen for every window: its monitors changing tells each.
      monitors_watched = true;
      g_signal_connect(screen, "monitors-changed", G_CALLBACK(+[](GdkScreen*, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         for (auto& [label, each] : self->windows)
                           if (each.window != nullptr) self->tell_window_moved(each.window, "monitor");
                       }),
                       this);
    }
  }

  // A JPEG of what the window's web view shows; `done` runs once, on the
  // main loop, with none when the window is gone or no picture came.
  using JpegDone = std::function<void(std::optional<std::string>)>;
  void capture_jpeg(std::string_view label, JpegDone done) {
    Window* w = find_window(label);
    if (w == nullptr || w->view == nullptr) {
      done(std::nullopt);
      return;
    }
    webkit_web_view_get_snapshot(
        w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<JpegDone> done(static_cast<JpegDone*>(data));
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          (*done)(surface != nullptr ? jpeg_of(surface) : std::nullopt);
          if (surface != nullptr) cairo_surface_destroy(surface);
        },
        new JpegDone(std::move(done)));
  }

  static std::optional<std::string> jpeg_of(cairo_surface_t* surface) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    if (width <= 0 || height <= 0) return std::nullopt;
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
    if (pixbuf == nullptr) return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    // JPEG has no alpha: the page is opaque, so the channel is dropped.
    GdkPixbuf* opaque = gdk_pixbuf_get_has_alpha(pixbuf) ? gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height)
                                                         : GDK_PIXBUF(g_object_ref(pixbuf));
    if (opaque != pixbuf && opaque != nullptr) {
      gdk_pixbuf_fill(opaque, 0xffffffff);
      gdk_pixbuf_composite(pixbuf, opaque, 0, 0, width, height, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
    }
    std::optional<std::string> bytes;
    if (opaque != nullptr &&
        gdk_pixbuf_save_to_buffer(opaque, &buffer, &size, "jpeg", nullptr, "quality", "80", nullptr)) {
      bytes = std::string(buffer, size);
      g_free(buffer);
    }
    if (opaque != nullptr) g_object_unref(opaque);
    g_object_unref(pixbuf);
    return bytes;
  }

  // Tests: a picture of what the page drew, a moment after it loaded: the
  // problem report's JPEG beside it ("<png>.jpg"), then the PNG.
  void maybe_snapshot() {
    if (!options.snapshot_path || snapshot_taken) return;
    snapshot_taken = true;
    g_timeout_add(
        1500,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          if (self->find_window("main") == nullptr) return G_SOURCE_REMOVE;
          self->capture_jpeg("main", [self](std::optional<std::string> jpeg) {
            if (jpeg) std::ofstream(self->options.snapshot_path->string() + ".jpg", std::ios::binary) << *jpeg;
            self->png_snapshot();
          });
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Tests: runs `body` in the page of "main" as an async function; `done`
  // gets what it returned as text, or "error: …".
  void run_page_steps(const std::string& body, std::function<void(std::string)> done) {
    Window* main = find_window("main");
    if (main == nullptr) return done("error: no main window");
    webkit_web_view_call_async_javascript_function(
        main->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(std::string)>> done(static_cast<std::function<void(std::string)>*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          std::string text = "error";
          if (value != nullptr && jsc_value_is_string(value)) {
            char* got = jsc_value_to_string(value);
            text = got;
            g_free(got);
          } else if (error != nullptr) {
            text = std::string("error: ") + error->message;
          }
          if (value != nullptr) g_object_unref(value);
          if (error != nullptr) g_error_free(error);
          (*done)(std::move(text));
        },
        new std::function<void(std::string)>(std::move(done)));
  }

  // Tests: a cheap command's round trip while calls that wait on the
  // daemon are in flight.
  void maybe_time_calls() {
    if (!options.call_times_path) return;
    static constexpr const char* kProbe = R"JS(
      const invoke = window.__FENNICK__.core.invoke;
      const waiting = [invoke("stage"), invoke("stage"), invoke("stage")];
      await new Promise((done) => setTimeout(done, 200));
      const started = performance.now();
      await invoke("mic_probe_enabled").catch(() => null);
      const cheap = performance.now() - started;
      await Promise.allSettled(waiting);
      return String(Math.round(cheap));
    )JS";
    run_page_steps(kProbe, [self = this](std::string text) {
      std::ofstream(*self->options.call_times_path, std::ios::binary) << text;
    });
  }

  // Tests: each line the steps post while they run (`postMessage` to
  // "fennickSteps") is added to <file.js>.log at once, so that a test
  // driving the window from outside learns what the page saw as it happens.
  void watch_step_lines(WebKitUserContentManager* content) {
    g_signal_connect(content, "script-message-received::fennickSteps",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       JSCValue* value = webkit_javascript_result_get_js_value(result);
                       if (!jsc_value_is_string(value)) return;
                       char* text = jsc_value_to_string(value);
                       std::ofstream(self->options.steps_path->string() + ".log", std::ios::binary | std::ios::app)
                           << text << "\n";
                       g_free(text);
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler(content, "fennickSteps");
  }

  // Tests: the steps file's clicks, then what they returned and a picture.
  bool steps_started = false;
  void maybe_run_steps() {
    if (!options.steps_path || steps_started) return;
    steps_started = true;
    std::ifstream in(*options.steps_path, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), {});
    run_page_steps(body, [self = this](std::string text) {
      const fs::path steps = *self->options.steps_path;
      self->write_png(steps.string() + ".png", [steps, text = std::move(text)] {
        const fs::path partial = steps.string() + ".out.part";
        std::ofstream(partial, std::ios::binary) << text;
        std::error_code ec;
        fs::rename(partial, steps.string() + ".out", ec);
      });
    });
  }

  void png_snapshot() {
    Window* main = find_window("main");
    if (main == nullptr) return;
    // The page's text beside the picture: what the commands answered.
    webkit_web_view_evaluate_javascript(
        main->view, "document.body.innerText", -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<Impl*>(data);
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value == nullptr) return;
          if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            std::ofstream(self->options.snapshot_path->string() + ".txt", std::ios::binary) << text;
            g_free(text);
          }
          g_object_unref(value);
        },
        this);
    write_png(*options.snapshot_path, [self = this] {
      if (self->options.quit_after_snapshot) self->request_quit(0);
    });
  }

  // A PNG of what "main" shows, written whole to `target` (through a
  // partial file); `then` runs on the main loop, with or without a picture.
  void write_png(fs::path target, std::function<void()> then) {
    Window* main = find_window("main");
    if (main == nullptr) return then();
    struct Job {
      fs::path target;
      std::function<void()> then;
    };
    webkit_web_view_get_snapshot(
        main->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (surface != nullptr) {
            const fs::path partial = job->target.string() + ".part";
            if (cairo_surface_write_to_png(surface, partial.c_str()) == CAIRO_STATUS_SUCCESS) {
              std::error_code ec;
              fs::rename(partial, job->target, ec);
            }
            cairo_surface_destroy(surface);
          } else {
            std::fprintf(stderr, "fennick_windows: no snapshot: %s\n", error ? error->message : "?");
            if (error) g_error_free(error);
          }
          job->then();
        },
        new Job{std::move(target), std::move(then)});
  }

  void request_quit(int code) {
    if (quitting.exchange(true)) return;
    exit_code = code;
    on_main_thread([this] {
      // A modal picker runs a loop of its own: hiding it ends that loop.
      if (open_picker != nullptr) gtk_native_dialog_hide(open_picker);
      gtk_main_quit();
    });
  }

  // ---- Pickers ----

  // Shows the picker and waits for the person, on the main loop's thread.
  // An empty title leaves the picker's own.
  std::optional<fs::path> run_picker(GtkFileChooserAction action, const std::string& label, const std::string& title) {
    if (quitting || open_picker != nullptr) return std::nullopt;
    const Window* parent = find_window(label);
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(),
                                    parent != nullptr ? GTK_WINDOW(parent->window) : nullptr, action, nullptr, nullptr);
    if (chooser == nullptr) return std::nullopt;
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // It opens in the person's home folder: the process's own working
    // folder is one of the application's, nothing of the person's.
    if (const char* home = g_get_home_dir(); home != nullptr && *home != '\0')
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), home);
    if (action == GTK_FILE_CHOOSER_ACTION_OPEN) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, "All Files");
      gtk_file_filter_add_pattern(filter, "*");
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // the chooser takes the filter
    }
    open_picker = GTK_NATIVE_DIALOG(chooser);
    // The picker lists the process's working folder among its places, and
    // that folder is one the application made for its agents, nothing of
    // the person's. The dialog behind a native picker is made as it shows,
    // so the place is taken out once the picker's own loop runs.
    g_idle_add(
        +[](gpointer) -> gboolean {
          GList* windows = gtk_window_list_toplevels();
          char* working = g_get_current_dir();
          for (GList* at = windows; at != nullptr; at = at->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(at->data))
              gtk_file_chooser_remove_shortcut_folder(GTK_FILE_CHOOSER(at->data), working, nullptr);
          g_free(working);
          g_list_free(windows);
          return G_SOURCE_REMOVE;
        },
        nullptr);
    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
    open_picker = nullptr;
    std::optional<fs::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      // A local path as the file system names it; a remote place has none.
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        chosen = fs::path(name);
        g_free(name);
      }
    }
    g_object_unref(chooser);
    return chosen;
  }

  // From a task's thread: the picker runs on the main loop while this
  // thread waits; it gives up when the shell quits before answering.
  std::optional<fs::path> pick(GtkFileChooserAction action, std::string_view window, std::string_view title = {}) {
    if (on_ui_thread()) return run_picker(action, std::string(window), std::string(title));
    struct Waiting {
      std::mutex lock;
      std::condition_variable changed;
      bool done = false;
      std::optional<fs::path> chosen;
    };
    auto waiting = std::make_shared<Waiting>();
    on_main_thread([this, waiting, action, label = std::string(window), shown = std::string(title)] {
      auto chosen = run_picker(action, label, shown);
      std::lock_guard hold(waiting->lock);
      waiting->chosen = std::move(chosen);
      waiting->done = true;
      waiting->changed.notify_all();
    });
    std::unique_lock hold(waiting->lock);
    while (!waiting->done && !quitting) waiting->changed.wait_for(hold, std::chrono::milliseconds(200));
    return waiting->done ? std::move(waiting->chosen) : std::nullopt;
  }

  // ---- Tray ----

  void fill_tray_menu(Tray& tray, const std::vector<TrayMenuEntry>& entries) {
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* first = nullptr;
    for (const TrayMenuEntry& entry : entries) {
      GtkWidget* item =
          entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
      gtk_widget_set_sensitive(item, entry.separator ? FALSE : entry.enabled);
      if (!entry.separator) {
        g_object_set_data_full(G_OBJECT(item), "fennick-id", g_strdup(entry.id.c_str()), g_free);
        g_object_set_data_full(G_OBJECT(item), "fennick-tray", g_strdup(tray.id.c_str()), g_free);
        g_signal_connect(
            item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
              auto* self = static_cast<Impl*>(data);
              const std::string tray_id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "fennick-tray"));
              const std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "fennick-id"));
              auto it = self->trays.find(tray_id);
              if (it != self->trays.end() && it->second.on_menu) it->second.on_menu(id);
            }),
            this);
        if (first == nullptr && entry.id == "open") first = item;
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(tray.indicator, GTK_MENU(menu));
    // "Open" answers the icon's own activation (the middle click).
    if (first != nullptr) app_indicator_set_secondary_activate_target(tray.indicator, first);
    tray.menu = menu;
  }

  // The indicator takes an icon by its file: each picture is a new file in
  // a private folder (a new name, so the tray host loads it again), the one
  // before it removed.
  void set_icon_file(Tray& tray, const Picture& picture) {
    GdkPixbuf* pixbuf = pixbuf_of(picture);
    if (pixbuf == nullptr) return;
    const std::string name = tray.id + "-" + std::to_string(++tray.icon_serial);
    const fs::path file = tray.icon_folder / (name + ".png");
    if (gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr)) {
      app_indicator_set_icon_full(tray.indicator, file.c_str(), options.title.c_str());
      std::error_code ec;
      fs::remove(tray.icon_folder / (tray.id + "-" + std::to_string(tray.icon_serial - 1) + ".png"), ec);
    }
    g_object_unref(pixbuf);
  }
};

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GtkShell::~GtkShell() { impl_->stop_call_workers(); }

Result<std::unique_ptr<GtkShell>> GtkShell::create(int& argc, char**& argv, Options options) {
  g_set_prgname("fennick_windows");
  if (!gtk_init_check(&argc, &argv)) return fail("cannot open a display");
  gdk_set_program_class(options.title.c_str());
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  // The same page global the loopback shell serves, from the shell's assets.
  const ui::Asset* global = ui::find_shell_asset(ui::kPageGlobalPath);
  auto global_text = global ? ui::decompress(*global) : std::nullopt;
  if (!global_text) return fail("the page global is not in the executable");
  impl->page_global = std::move(*global_text);
  Impl* self = impl.get();
  slow_allocator_scavenger();
  // WebKit measures a web process's memory every 30 s by reading the whole of
  // its /proc/self/smaps: for a page of thousands of cards some 45 ms each
  // time, the largest cost of an idle window. Every two minutes is still
  // soon enough for a local page to ease its caches under memory pressure.
  // The context lives as long as the process.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
  impl->context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  if (impl->options.language) {
    const gchar* const languages[] = {impl->options.language->c_str(), nullptr};
    webkit_web_context_set_preferred_languages(impl->context, languages);
  }
  // The web processes make the same allocator setting through the module.
  std::error_code ec;
  const fs::path modules = fs::read_symlink("/proc/self/exe", ec).parent_path() / kWebProcessFolder;
  if (!ec && fs::is_directory(modules, ec))
    webkit_web_context_set_web_extensions_directory(impl->context, modules.c_str());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kMediaScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kMediaScheme);
  webkit_web_context_register_uri_scheme(
      impl->context, kPageScheme,
      +[](WebKitURISchemeRequest* request, gpointer data) { static_cast<Impl*>(data)->serve_page(request); }, self,
      nullptr);
  webkit_web_context_register_uri_scheme(
      impl->context, kMediaScheme,
      +[](WebKitURISchemeRequest* request, gpointer data) { static_cast<Impl*>(data)->serve_media(request); }, self,
      nullptr);
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

int GtkShell::run() {
  impl_->make_window("main", "index.html", 1080, 760);
  if (impl_->options.on_setup) impl_->options.on_setup();
  if (!impl_->quitting) gtk_main();
  return impl_->exit_code;
}

bool GtkShell::show_warning(const std::string& title, const std::string& body) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return true;
}

void GtkShell::post(std::function<void()> job) { on_main_thread(std::move(job)); }

void GtkShell::emit(std::string_view name, std::string payload_json, std::optional<std::string> window) {
  auto made = event_script(name, payload_json);
  if (!made) return;
  Impl* self = impl_.get();
  on_main_thread([self, script = std::move(*made), window = std::move(window)] {
    if (window) {
      self->run_script(*window, script);
      return;
    }
    for (auto& [label, w] : self->windows) self->run_script(label, script);
  });
}

void GtkShell::quit(int code) { impl_->request_quit(code); }

void GtkShell::capture_jpeg(std::string_view window, std::function<void(std::optional<std::string>)> done) {
  Impl* self = impl_.get();
  on_main_thread([self, label = std::string(window), done = std::move(done)]() mutable {
    self->capture_jpeg(label, std::move(done));
  });
}

bool GtkShell::show_window(std::string_view label) {
  if (!impl_->on_ui_thread()) return impl_->ui_answer([this, l = std::string(label)] { return show_window(l); }, false);

  Window* w = impl_->find_window(label);
  if (w == nullptr) return false;
  gtk_window_deiconify(GTK_WINDOW(w->window));
  gtk_widget_show(w->window);
  gtk_window_present(GTK_WINDOW(w->window));
  return true;
}

bool GtkShell::hold_hot_key(std::string_view accelerator, std::function<void()> pressed) {
  if (!impl_->on_ui_thread()) {
    return impl_->ui_answer([this, a = std::string(accelerator),
                             p = std::move(pressed)]() mutable { return hold_hot_key(a, std::move(p)); },
                            false);
  }

  // Global keys exist on X11 only; keybinder does nothing useful elsewhere.
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return false;
  if (!impl_->keybinder_ready) {
    keybinder_init();
    impl_->keybinder_ready = true;
  }
  const std::string key(accelerator);
  const bool held = impl_->hot_keys.contains(key);
  impl_->hot_keys[key] = std::move(pressed);
  if (held) return true;
  const gboolean bound = keybinder_bind(
      key.c_str(),
      +[](const char* keystring, void* data) {
        auto* self = static_cast<Impl*>(data);
        auto it = self->hot_keys.find(std::string_view(keystring));
        if (it != self->hot_keys.end() && it->second) it->second();
      },
      impl_.get());
  if (!bound) impl_->hot_keys.erase(key);
  return bound != FALSE;
}

void GtkShell::release_hot_key(std::string_view accelerator) {
  if (!impl_->on_ui_thread()) {
    impl_->ui_answer(
        [this, a = std::string(accelerator)] {
          release_hot_key(a);
          return true;
        },
        false);
    return;
  }

  auto it = impl_->hot_keys.find(accelerator);
  if (it == impl_->hot_keys.end()) return;
  keybinder_unbind_all(it->first.c_str());
  impl_->hot_keys.erase(it);
}

bool GtkShell::hide_window(std::string_view label) {
  if (!impl_->on_ui_thread()) return impl_->ui_answer([this, l = std::string(label)] { return hide_window(l); }, false);

  Window* w = impl_->find_window(label);
  if (w == nullptr) return false;
  gtk_widget_hide(w->window);
  return true;
}

bool GtkShell::create_window(std::string_view label, std::string_view page, int width, int height) {
  if (!impl_->on_ui_thread()) {
    return impl_->ui_answer(
        [=, this, l = std::string(label), p = std::string(page)] { return create_window(l, p, width, height); }, false);
  }

  if (impl_->find_window(label) != nullptr) return show_window(label);
  impl_->make_window(std::string(label), page, width, height);
  return true;
}

std::optional<GtkShell::Geometry> GtkShell::window_geometry(std::string_view label) const {
  if (!impl_->on_ui_thread()) {
    return impl_->ui_answer([this, l = std::string(label)] { return window_geometry(l); }, std::optional<Geometry>{});
  }

  const Window* w = impl_->find_window(label);
  if (w == nullptr) return std::nullopt;
  GtkWindow* window = GTK_WINDOW(w->window);
  Geometry g;
  g.scale = gtk_widget_get_scale_factor(w->window);
  // GTK speaks in logical pixels; the fitting rules take physical ones.
  const auto physical = [&g](int v) { return static_cast<int>(v * g.scale); };
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  g.inner = {physical(width), physical(height)};
  g.outer = g.inner;
  GdkWindow* surface = gtk_widget_get_window(w->window);
  if (surface != nullptr) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    if (frame.width >= width && frame.height >= height) g.outer = {physical(frame.width), physical(frame.height)};
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface)) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      g.work_position = std::pair{physical(area.x), physical(area.y)};
      g.work_size = std::pair{physical(area.width), physical(area.height)};
    }
  }
  return g;
}

bool GtkShell::set_window_title(std::string_view label, const std::string& title) {
  if (!impl_->on_ui_thread())
    return impl_->ui_answer([this, l = std::string(label), title] { return set_window_title(l, title); }, false);

  Window* w = impl_->find_window(label);
  if (w == nullptr) return false;
  gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
  return true;
}

bool GtkShell::resize_window(std::string_view label, int width, int height) {
  if (!impl_->on_ui_thread())
    return impl_->ui_answer([=, this, l = std::string(label)] { return resize_window(l, width, height); }, false);

  Window* w = impl_->find_window(label);
  if (w == nullptr || width <= 0 || height <= 0) return false;
  gtk_window_resize(GTK_WINDOW(w->window), width, height);
  return true;
}

bool GtkShell::move_window(std::string_view label, int x, int y) {
  if (!impl_->on_ui_thread())
    return impl_->ui_answer([=, this, l = std::string(label)] { return move_window(l, x, y); }, false);

  Window* w = impl_->find_window(label);
  if (w == nullptr) return false;
  gtk_window_move(GTK_WINDOW(w->window), x, y);
  return true;
}

bool GtkShell::centre_window(std::string_view label, int width, int height) {
  if (!impl_->on_ui_thread())
    return impl_->ui_answer([=, this, l = std::string(label)] { return centre_window(l, width, height); }, false);

  const auto g = window_geometry(label);
  if (!g) return false;
  if (!g->work_size || !g->work_position) {
    gtk_window_set_position(GTK_WINDOW(impl_->find_window(label)->window), GTK_WIN_POS_CENTER);
    return true;
  }
  const int area_x = static_cast<int>(g->work_position->first / g->scale);
  const int area_y = static_cast<int>(g->work_position->second / g->scale);
  const int area_w = static_cast<int>(g->work_size->first / g->scale);
  const int area_h = static_cast<int>(g->work_size->second / g->scale);
  return move_window(label, area_x + std::max(0, (area_w - width) / 2), area_y + std::max(0, (area_h - height) / 2));
}

bool GtkShell::place_window_top_right(std::string_view label, int margin) {
  if (!impl_->on_ui_thread()) {
    return impl_->ui_answer([=, this, l = std::string(label)] { return place_window_top_right(l, margin); }, false);
  }

  const auto g = window_geometry(label);
  if (!g) return false;
  if (!g->work_size || !g->work_position) return true;
  // The frame (the window manager's title bar and borders) counts: the
  // whole window stays inside the work area.
  const auto logical = [&g](int v) { return static_cast<int>(v / g->scale); };
  const int area_x = logical(g->work_position->first), area_y = logical(g->work_position->second);
  const int area_w = logical(g->work_size->first), area_h = logical(g->work_size->second);
  const int outer_w = logical(g->outer.first), outer_h = logical(g->outer.second);
  const int x = std::max(area_x, area_x + area_w - margin - outer_w);
  const int y = area_y + std::max(0, std::min(margin, area_h - outer_h));
  return move_window(label, x, y);
}

bool GtkShell::window_visible(std::string_view label) const {
  if (!impl_->on_ui_thread())
    return impl_->ui_answer([this, l = std::string(label)] { return window_visible(l); }, false);

  const Window* w = impl_->find_window(label);
  return w != nullptr && gtk_widget_get_visible(w->window);
}

bool GtkShell::window_ready(std::string_view label) const {
  if (!impl_->on_ui_thread())
    return impl_->ui_answer([this, l = std::string(label)] { return window_ready(l); }, false);

  const Window* w = impl_->find_window(label);
  return w != nullptr && w->loaded;
}

std::optional<Picture> GtkShell::window_icon() const {
  if (impl_->options.icon.width <= 0) return std::nullopt;
  return impl_->options.icon;
}

std::vector<std::uintptr_t> GtkShell::visible_top_windows() const {
  if (!impl_->on_ui_thread())
    return impl_->ui_answer([this] { return visible_top_windows(); }, std::vector<std::uintptr_t>{});

  std::vector<std::uintptr_t> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it != nullptr; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_visible(GTK_WIDGET(window))) {
      out.push_back(reinterpret_cast<std::uintptr_t>(window));
    }
  }
  g_list_free(all);
  return out;
}

bool GtkShell::raise_top_window(std::uintptr_t handle) {
  if (!impl_->on_ui_thread()) return impl_->ui_answer([this, handle] { return raise_top_window(handle); }, false);

  GList* all = gtk_window_list_toplevels();
  bool found = false;
  for (GList* it = all; it != nullptr; it = it->next) {
    if (reinterpret_cast<std::uintptr_t>(it->data) == handle) found = true;
  }
  g_list_free(all);
  if (!found) return false;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle is a window's address, found among the windows above
  GtkWindow* window = reinterpret_cast<GtkWindow*>(handle);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
  return gtk_window_is_active(window) || gtk_widget_has_focus(GTK_WIDGET(window));
}

std::optional<fs::path> GtkShell::pick_file(std::string_view window) {
  return impl_->pick(GTK_FILE_CHOOSER_ACTION_OPEN, window);
}

std::optional<fs::path> GtkShell::pick_folder(std::string_view window) {
  return impl_->pick(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, window);
}

std::optional<fs::path> GtkShell::pick_titled_folder(std::string_view window, std::string_view title) {
  return impl_->pick(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, window, title);
}

Result<void> GtkShell::install_tray(TrayDescription description) {
  if (!impl_->on_ui_thread()) {
    return impl_->ui_answer([this, d = std::move(description)]() mutable { return install_tray(std::move(d)); },
                            Result<void>(fail("the window's loop did not answer")));
  }

  if (impl_->trays.contains(description.id)) return fail("a tray with this id exists");
  Tray tray;
  tray.id = description.id;
  tray.on_menu = std::move(description.on_menu);
  tray.on_activate = std::move(description.on_activate);
  tray.icon_folder = base::app_temp_dir() / "tray";
  std::error_code ec;
  fs::create_directories(tray.icon_folder, ec);
  fs::permissions(tray.icon_folder, fs::perms::owner_all, ec);
  if (ec) return fail("cannot make the tray's icon folder: " + ec.message());
  tray.indicator = app_indicator_new(tray.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (tray.indicator == nullptr) return fail("the indicator could not be made");
  app_indicator_set_title(tray.indicator, description.tooltip.c_str());
  app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_ACTIVE);
  Tray& kept = impl_->trays[tray.id] = std::move(tray);
  impl_->set_icon_file(kept, description.icon);
  impl_->fill_tray_menu(kept, description.menu);
  return {};
}

bool GtkShell::has_tray(std::string_view id) const {
  if (!impl_->on_ui_thread()) return impl_->ui_answer([this, i = std::string(id)] { return has_tray(i); }, false);
  return impl_->trays.contains(id);
}

void GtkShell::set_tray_menu(std::string_view id, std::vector<TrayMenuEntry> menu) {
  if (!impl_->on_ui_thread()) {
    post([this, i = std::string(id), m = std::move(menu)]() mutable { set_tray_menu(i, std::move(m)); });
    return;
  }

  auto it = impl_->trays.find(id);
  if (it != impl_->trays.end()) impl_->fill_tray_menu(it->second, menu);
}

void GtkShell::set_tray_tooltip(std::string_view id, std::string tooltip) {
  if (!impl_->on_ui_thread()) {
    post([this, i = std::string(id), t = std::move(tooltip)]() mutable { set_tray_tooltip(i, std::move(t)); });
    return;
  }

  auto it = impl_->trays.find(id);
  if (it != impl_->trays.end()) app_indicator_set_title(it->second.indicator, tooltip.c_str());
}

void GtkShell::set_tray_icon(std::string_view id, Picture icon) {
  if (!impl_->on_ui_thread()) {
    post([this, i = std::string(id), p = std::move(icon)]() mutable { set_tray_icon(i, std::move(p)); });
    return;
  }

  auto it = impl_->trays.find(id);
  if (it != impl_->trays.end()) impl_->set_icon_file(it->second, icon);
}

}  // namespace qm::desktop
