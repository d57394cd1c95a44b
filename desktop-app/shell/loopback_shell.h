// The page in a browser on a loopback address, for tests and headless use:
// the embedded assets, POST /invoke/<name> for commands, GET /events for the
// application's events and GET /reviewmedia/<token> for the media of the
// private scheme, on the daemon's HTTP server module.
//
// This channel can run programs, so it answers nothing to a request without
// the per-launch token (256 bits, handed to the page in its first URL, then
// held in a cookie), with a Host other than its own, with an Origin other
// than its own, marked by the browser as coming from anything but this page
// itself (Sec-Fetch-Site other than same-origin or none), or from a
// connection of another user (the server module refuses those): all get 403
// and nothing runs; a command's body is not read before its token passes.
// It sends no CORS headers.
//
// Browsers send the cookies of a host to every port of it, so the shell
// listens on a loopback address of its own, drawn at each launch from
// 127.0.0.0/8 (never 127.0.0.1): the token's cookie goes to no other
// program's page on 127.0.0.1 or localhost.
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

inline constexpr std::string_view kTokenCookie = "fennick_token";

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
