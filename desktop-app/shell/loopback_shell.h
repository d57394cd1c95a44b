// The page in a browser on a loopback address, for tests and headless use:
// the embedded assets, POST /invoke/<name> for commands, GET /events for the
// application's events and GET /reviewmedia/<token> for the media of the
// private scheme, on the daemon's HTTP server module.
//
// This channel can run programs, so it answers nothing to a request without
// the per-launch token (256 bits), with a Host other than its own, with an
// Origin other than its own, marked by the browser as coming from anything
// but this page itself (Sec-Fetch-Site other than same-origin or none), or
// from a connection of another user (the server module refuses those): all
// get 403 and nothing runs; a command's body is not read before its token
// passes. It sends no CORS headers.
//
// The token is never a cookie (a browser sends a host's cookies to every
// port of it, so a server on another port of this address would receive
// it): the page finds it in its first address ("/?token=<hex>"), keeps it
// in the tab's session storage for a reload and takes it out of the
// address bar; it sends it with each command (X-Fennick-Token), and its
// base address is "/k/<token>/", under which its assets, its event stream
// ("/k/<token>/events") and its media ("/k/<token>/reviewmedia/<id>") are
// served. A page load with no token gets a boot page that comes back with
// the tab's own token. The shell also listens on a loopback address of its
// own, drawn at each launch from 127.0.0.0/8 (never 127.0.0.1).
//
// The browser, not this program's environment, says which language the
// person reads: each command carries the page's first language
// (X-Fennick-Language, navigator.languages[0]) and, once its token passed,
// that tag becomes the program's system language, the one commands not
// told a language speak. A command without one, or with no language tag
// in it, changes nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop-app/shell/shell.h"
#include "platform/error.h"

namespace qm::desktop {

inline constexpr std::string_view kTokenHeader = "x-fennick-token";
inline constexpr std::string_view kLanguageHeader = "x-fennick-language";

class LoopbackShell : public Shell {
 public:
  struct Options {
    std::uint16_t port = 0;  // 0: the system picks one
    // Answers /reviewmedia/<token>; without one every such load is 404.
    MediaServer media;
  };
  static Result<std::unique_ptr<LoopbackShell>> start(CommandHandler handler, Options options);
  ~LoopbackShell() override;

  std::uint16_t port() const;
  // The loopback address listened on ("127.a.b.c").
  const std::string& address() const;
  const std::string& token() const;
  // "http://<address>:<port>/?token=<hex>".
  std::string first_url() const;
  // "/k/<hex>/": the page's base address, under which it loads everything.
  std::string base_path() const;

  void post(std::function<void()> job) override;
  void emit(std::string_view name, std::string payload_json, std::optional<std::string> window = std::nullopt) override;
  void quit(int code) override;
  // Windows other than the page's own are announced to the page's event
  // stream, for the browser's driver to open.
  bool create_window(std::string_view label, std::string_view page, int width, int height) override;
  bool show_window(std::string_view label) override;
  bool hide_window(std::string_view label) override;

  // Waits until quit() and gives its code.
  int wait();

  struct Impl;

 private:
  explicit LoopbackShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::desktop
