// The waiting and printing of the `listen` command: poll the daemon's listen
// request until it ends, then print what came of it with the exit code that
// tells the caller (0 answered, 1 cancelled, 2 nothing transcribed).
//
//   auto req = wait_for_answer(http, id, timers);            // the ended request
//   auto out = listen_outcome(*req, json, temp_folder);      // text + exit code
//
// The HTTP calls are given as functions (the command's client), so the rules
// here run against any transport; the timers are injectable.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/models/listen_records.h"
#include "daemon-program/cli/cli.h"
#include "platform/error.h"

namespace qm::cli {

struct ListenHttp {
  // POST path?query with no body; the reply body or the client's failure.
  std::function<Result<std::string>(const std::string& path, const std::string& query)> post;
  // GET path?query.
  std::function<Result<std::string>(const std::string& path, const std::string& query)> get;
};

struct ListenTimers {
  std::chrono::steady_clock::duration waiting_limit = std::chrono::seconds(30);
  std::chrono::steady_clock::duration long_poll_after = std::chrono::seconds(35);
  std::chrono::steady_clock::duration lost_after = std::chrono::seconds(120);
  std::chrono::steady_clock::duration retry = std::chrono::seconds(2);
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::steady_clock::duration)> sleep;
};

inline constexpr std::string_view kPanelNotOpened = "the app did not open its recording panel (it may need updating)";
inline constexpr std::size_t kListenPrintLimit = 20000;

// Form encoding of a query value (spaces as "+").
std::string form_encode(std::string_view text);

// Fails with "it has not answered for two minutes (...)", "an unreadable reply
// (...)", "it no longer knows this request (...); it may have restarted", or
// the failure of the cancel sent after 30 s in waiting.
Result<models::ListenRequest> wait_for_answer(const ListenHttp& http, const std::string& id,
                                              const ListenTimers& timers);

struct ListenOutcome {
  std::string out;  // printed on standard output, with its line feed
  int exit_code = 2;
};
// The printed answer: the request as JSON with `json`, else its outcome text
// (cut at 20,000 characters, the whole text then written to
// <temp>/listen-<id>.txt).
Result<ListenOutcome> listen_outcome(const models::ListenRequest& request, bool json,
                                     const std::filesystem::path& temp_folder);

// The `listen` command: asks through the vault's daemon, waits, prints the
// outcome on standard output and ends the process with 0 (answered), 1
// (cancelled) or 2 (nothing asked or transcribed). Returns only the failures
// that the program entry reports ("Error: ...", exit code 1).
Result<void> run_listen_command(const Listen& options);

}  // namespace qm::cli
