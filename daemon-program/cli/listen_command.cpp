#include "daemon-program/cli/listen_command.h"

#include <fmt/core.h>

#include "core-lib/codec/codec.h"
#include "core-lib/utils/atomic_write.h"
#include "decisions/listen_rules.h"

namespace qm::cli {

using models::ListenRequest;
using models::ListenState;

namespace {
// The id as a file-name part: the daemon's ids are letters and digits;
// anything else (a separator, "..") is replaced so the file stays in place.
std::string id_safe(std::string_view id) {
  std::string out;
  for (unsigned char c : id) out.push_back(std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(c) : '_');
  return out;
}
}  // namespace

std::string form_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') out.push_back(static_cast<char>(c));
    else if (c == ' ') out.push_back('+');
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

Result<ListenRequest> wait_for_answer(const ListenHttp& http, const std::string& id, const ListenTimers& timers) {
  const std::string path = "/listen/" + id;
  auto start = timers.now();
  std::optional<std::chrono::steady_clock::time_point> failing_since;
  for (;;) {
    const char* wait = timers.now() - start < timers.long_poll_after ? "10" : "50";
    auto body = http.get(path, std::string("wait=") + wait);
    if (!body) {
      if (!failing_since) failing_since = timers.now();
      if (timers.now() - *failing_since > timers.lost_after)
        return fail(fmt::format("it has not answered for two minutes ({})", body.error().display()));
      timers.sleep(timers.retry);
      continue;
    }
    auto reply = codec::read_from_text<models::listen::Reply>(*body);
    if (!reply) return fail(fmt::format("an unreadable reply ({})", reply.error().display()));
    failing_since.reset();
    if (reply->ahead != 0) start = timers.now();
    if (!reply->request)
      return fail(fmt::format("it no longer knows this request ({}); it may have restarted",
                              reply->error.value_or("")));
    auto request = *reply->request;
    if (decisions::is_listen_end_state(request.state)) return request;
    if (request.state == ListenState::waiting && timers.now() - start > timers.waiting_limit) {
      auto cancel = http.post(path + "/cancel", "reason=" + form_encode(kPanelNotOpened));
      if (!cancel) return std::unexpected(std::move(cancel.error()));
      auto answer = codec::read_from_text<models::listen::Reply>(*cancel);
      if (!answer) return std::unexpected(std::move(answer.error()));
      auto ended = answer->request ? *answer->request : request;
      if (!decisions::is_listen_end_state(ended.state)) ended.state = ListenState::failed;
      return ended;
    }
  }
}

Result<ListenOutcome> listen_outcome(const ListenRequest& request, bool json, const std::filesystem::path& temp) {
  ListenOutcome out;
  out.exit_code = request.state == ListenState::done ? 0 : request.state == ListenState::cancelled ? 1 : 2;
  if (json) {
    out.out = codec::to_json_text(request, json::Layout::pretty) + "\n";
    return out;
  }
  std::string text = decisions::format_listen_outcome(request);
  // Count characters, not bytes: cut only between UTF-8 sequences.
  std::size_t chars = 0, cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == kListenPrintLimit) {
      cut = i;
      break;
    }
    ++chars;
  }
  if (cut < text.size()) {
    auto file = temp / ("listen-" + id_safe(request.id) + ".txt");
    if (auto w = utils::write_file_atomically(file, text); !w) return std::unexpected(std::move(w.error()));
    text = text.substr(0, cut) +
           fmt::format("\n\n[The answer is longer than this. Read all of it from {}]", file.string());
  }
  out.out = text + "\n";
  return out;
}

}  // namespace qm::cli
