#include "decisions/listen_rules.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "base/text.h"

namespace qm::decisions {

namespace {
constexpr std::int64_t kPruneAgeSecs = 3600;

bool has_content(const std::optional<std::string>& text) { return text && !base::trim(*text).empty(); }

std::string hex128(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string out;
  while (value != 0) {
    out.push_back("0123456789abcdef"[static_cast<unsigned>(value & 0xf)]);
    value >>= 4;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string format_length(double secs) {
  double rounded = std::round(secs);  // halves away from zero
  if (!(rounded > 0)) rounded = 0;    // negative and NaN count as 0
  auto whole = static_cast<std::uint64_t>(rounded);
  if (whole <= 59) return fmt::format("{} s", whole);
  if (whole % 60 == 0) return fmt::format("{} min", whole / 60);
  return fmt::format("{} min {} s", whole / 60, whole % 60);
}
}  // namespace

std::string_view listen_state_display_name(ListenState state) {
  switch (state) {
    case ListenState::waiting:
      return "Waiting";
    case ListenState::recording:
      return "Recording";
    case ListenState::transcribing:
      return "Transcribing";
    case ListenState::done:
      return "Done";
    case ListenState::cancelled:
      return "Cancelled";
    case ListenState::failed:
      return "Failed";
  }
  return "Failed";
}

bool is_listen_end_state(ListenState state) {
  return state == ListenState::done || state == ListenState::cancelled || state == ListenState::failed;
}

std::optional<std::string> check_listen_transition(ListenState from, ListenState to) {
  if (is_listen_end_state(from)) return fmt::format("the request is already {}", listen_state_display_name(from));
  bool allowed = false;
  switch (from) {
    case ListenState::waiting:
      allowed = to == ListenState::recording || to == ListenState::transcribing || to == ListenState::cancelled ||
                to == ListenState::failed;
      break;
    case ListenState::recording:
      allowed = to == ListenState::transcribing || to == ListenState::cancelled || to == ListenState::failed;
      break;
    case ListenState::transcribing:
      allowed = to == ListenState::done || to == ListenState::cancelled || to == ListenState::failed;
      break;
    default:
      break;
  }
  if (allowed) return std::nullopt;
  return fmt::format("cannot go from {} to {}", listen_state_display_name(from), listen_state_display_name(to));
}

std::string format_listen_id(unsigned __int128 nanos, std::uint32_t pid) {
  return fmt::format("l{}{:04x}", hex128(nanos), pid & 0xffffu);
}

std::string new_listen_id() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  unsigned __int128 nanos = 0;
  if (since.count() > 0) nanos = static_cast<unsigned __int128>(std::chrono::nanoseconds(since).count());
  return format_listen_id(nanos, static_cast<std::uint32_t>(::getpid()));
}

ListenRequest build_listen_request(const models::listen::CreateBody& body, base::UtcTime created_at, std::string id) {
  ListenRequest req;
  req.id = std::move(id);
  if (has_content(body.prompt)) req.prompt = body.prompt;
  if (has_content(body.session)) req.session = body.session;
  if (has_content(body.language) && *body.language != "auto") req.language = body.language;
  req.keep = body.keep;
  // A limit too long to count in seconds is as good as none: it saturates
  // rather than wrapping round to a short one.
  if (body.max_minutes && *body.max_minutes > 0) {
    constexpr auto kMost = std::numeric_limits<decltype(req.max_secs)::value_type>::max();
    req.max_secs = *body.max_minutes > kMost / 60 ? kMost : *body.max_minutes * 60;
  }
  req.created_at = created_at;
  req.state = ListenState::waiting;
  return req;
}

ListenRequest* find_listen_request(std::vector<ListenRequest>& list, std::string_view id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const ListenRequest& r) { return r.id == id; });
  return it == list.end() ? nullptr : &*it;
}

const ListenRequest* find_listen_request(const std::vector<ListenRequest>& list, std::string_view id) {
  return find_listen_request(const_cast<std::vector<ListenRequest>&>(list), id);
}

void prune_listen_registry(std::vector<ListenRequest>& list, base::UtcTime now) {
  std::erase_if(list, [&](const ListenRequest& r) {
    if (!is_listen_end_state(r.state)) return false;
    // Whole-second age, counted down so a request 3599.9 s old survives.
    auto age = now.seconds - r.created_at.seconds - (now.nanos < r.created_at.nanos ? 1 : 0);
    return age >= kPruneAgeSecs;
  });
}

std::vector<ListenRequest> open_listen_requests(const std::vector<ListenRequest>& list) {
  std::vector<ListenRequest> open;
  for (const auto& r : list)
    if (!is_listen_end_state(r.state)) open.push_back(r);
  std::stable_sort(open.begin(), open.end(),
                   [](const ListenRequest& a, const ListenRequest& b) { return a.created_at < b.created_at; });
  return open;
}

std::uint64_t count_listen_requests_ahead(const std::vector<ListenRequest>& list, const ListenRequest& request) {
  std::uint64_t ahead = 0;
  for (const auto& r : list)
    if (r.id != request.id && !is_listen_end_state(r.state) && !(request.created_at < r.created_at)) ++ahead;
  return ahead;
}

std::string format_listen_outcome(const ListenRequest& request) {
  switch (request.state) {
    case ListenState::done: {
      std::string_view text = request.text ? base::trim(*request.text) : std::string_view{};
      std::string header = request.duration_secs
                               ? fmt::format("Voice answer, {}:", format_length(*request.duration_secs))
                               : std::string("Voice answer:");
      if (text.empty()) return header + " (nothing was heard)";
      return fmt::format("{}\n\n{}", header, text);
    }
    case ListenState::cancelled:
      return fmt::format("Cancelled: {}, so nothing was said.", request.reason.value_or("the person cancelled"));
    default:
      return fmt::format("Not transcribed: {}.", request.reason.value_or("it failed"));
  }
}

}  // namespace qm::decisions
