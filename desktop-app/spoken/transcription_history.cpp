#include "desktop-app/spoken/transcription_history.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core/models/spoken_replies.h"
#include "decisions/card_answer_pieces.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/spoken/progress_relay.h"
#include "desktop-app/spoken/vault_reveal.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

const json::Value* typed(const json::Value& entry, std::string_view key, bool (json::Value::*is)() const noexcept) {
  const json::Value* v = entry.is_object() ? entry.find(key) : nullptr;
  return v != nullptr && (v->*is)() ? v : nullptr;
}

std::optional<std::string> text_at(const json::Value& entry, std::string_view key) {
  const json::Value* v = typed(entry, key, &json::Value::is_string);
  if (v == nullptr) return std::nullopt;
  return std::string(v->as_string().view());
}

bool true_at(const json::Value& entry, std::string_view key) {
  const json::Value* v = typed(entry, key, &json::Value::is_bool);
  return v != nullptr && v->as_bool();
}

double number_of(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::u64:
      return static_cast<double>(v.as_u64());
    case json::Kind::i64:
      return static_cast<double>(v.as_i64());
    default:
      return v.as_f64();
  }
}

HistoryMenuItem menu_item(std::string_view action, std::string_view label, bool divider = false,
                          bool destructive = false) {
  HistoryMenuItem m{.action = std::string(action),
                    .destructive = destructive,
                    .divider_before = divider,
                    .label = std::string(label)};
  return m;
}

constexpr std::pair<std::string_view, std::string_view> kRetranscribeLanguages[] = {
    {"Swedish", "sv"}, {"English", "en"}, {"Finnish", "fi"}, {"Norwegian", "no"},  {"Danish", "da"},
    {"German", "de"},  {"Spanish", "es"}, {"French", "fr"},  {"Portuguese", "pt"}, {"Auto-detect", "auto"}};

std::string status_label(const std::string& status, std::optional<std::uint32_t> position) {
  if (status == "done") return "Transcribed";
  if (status == "failed") return "Failed";
  if (status == "pending") return position ? fmt::format("Queued \u00b7 #{}", *position) : "Queued";
  if (status == "cancelled") return "Cancelled";
  if (status == "processing") return "Transcribing\u2026";
  if (status == "not_applicable" || status == "notapplicable") return "No audio";
  return decisions::capitalize_first(status);
}

// The route of a row action that names only its note.
const models::PostRoute<models::TranscriptionPathBody, models::DoneReply>* note_action_route(std::string_view action) {
  if (action == "abort") return &models::routes::kTranscriptionAbort;
  if (action == "accept") return &models::routes::kTranscriptionAccept;
  if (action == "delete") return &models::routes::kTranscriptionDelete;
  if (action == "delete_source") return &models::routes::kTranscriptionDeleteSource;
  return nullptr;
}

}  // namespace

std::optional<std::string> history_duration(const json::Value& secs) {
  if (!secs.is_number()) return std::nullopt;
  const double d = number_of(secs);
  if (!(d > 0)) return std::nullopt;
  const double rounded = std::round(d);
  const std::int64_t whole = rounded >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(rounded);
  if (whole < 60) return fmt::format("{}s", whole);
  return fmt::format("{}m {}s", whole / 60, whole % 60);
}

std::optional<std::string> history_source(const json::Value& voice_source) {
  if (!voice_source.is_string() || voice_source.as_string().view().empty()) return std::nullopt;
  const std::string_view raw = voice_source.as_string().view();
  std::string key;
  for (char c : raw) {
    if (c != '_') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (key == "apprecorded") return "Recorded here";
  if (key == "mediafolder") return "Media folder";
  if (key == "cliimported" || key == "documentsfolder") return "Imported";
  if (key == "applevoicememos") return "Voice Memos";
  std::string spaced(raw);
  for (char& c : spaced) {
    if (c == '_') c = ' ';
  }
  return spaced;
}

std::string progress_words(const ProgressEntry& entry) {
  const std::string detail = entry.detail.value_or("");
  if (detail == "picked_up") return "Queued";
  if (detail == "completed") return "Done";
  if (detail == "loading_model") return "Loading model";
  if (detail == "converting_audio") return "Converting audio";
  if (detail == "transcription_started") return "Transcribing\u2026";
  if (detail.size() >= 8 && detail.starts_with("segment_")) {
    if (entry.progress_percent && std::isfinite(*entry.progress_percent)) {
      return fmt::format("Transcribing {}%", static_cast<long long>(std::round(*entry.progress_percent)));
    }
    return "Transcribing\u2026";
  }
  return "Processing";
}

HistoryRow history_row_reply(const json::Value& entry, const std::optional<ProgressEntry>& progress,
                             std::uint64_t age_secs, std::optional<std::uint32_t> position) {
  const auto file_path = text_at(entry, "file_path");
  const auto status = text_at(entry, "audio_status");
  const auto transcript = text_at(entry, "transcription");
  const bool has_text = transcript && !transcript->empty();
  const bool accepted = true_at(entry, "transcription_accepted");
  const bool transcript_only = true_at(entry, "transcript_only");
  const bool live =
      progress && decisions::is_live_progress({.status = progress->status.value_or(""), .age_seconds = age_secs});
  const auto title = text_at(entry, "title");

  HistoryRow row;
  row.file_path = file_path.value_or("");
  if (title && !title->empty()) row.title = title;
  row.captured_at = text_at(entry, "captured_at");
  row.kind = "Voice memo";
  const json::Value* secs = typed(entry, "duration_secs", &json::Value::is_number);
  if (secs != nullptr) row.duration = history_duration(*secs);
  const json::Value* source = typed(entry, "voice_source", &json::Value::is_string);
  if (source != nullptr) row.source = history_source(*source);
  if (live) {
    row.pill = HistoryPill{.label = progress_words(*progress), .style = "live"};
  } else if (status) {
    row.pill = HistoryPill{.label = status_label(*status, position), .style = *status};
  }
  if (progress && progress->partial_text && !progress->partial_text->empty()) {
    row.body = progress->partial_text;
  } else if (has_text) {
    row.body = transcript;
  }
  row.pending = status == "pending" && !has_text;
  if (!has_text) row.error = text_at(entry, "transcription_error");
  row.inline_retry = status == "failed" && !live;
  row.accepted = accepted;
  row.transcript_only = transcript_only;
  if (has_text) row.copyable = transcript;

  std::vector<HistoryMenuItem>& menu = row.menu;
  if (!transcript_only) {
    if (!accepted && has_text) menu.push_back(menu_item("accept", "Accept transcription"));
    menu.push_back(menu_item("delete_source", "Delete source audio (keep transcript)"));
    const char* again = status == "done"                              ? "Re-transcribe"
                        : status == "failed" || status == "cancelled" ? "Retry transcription"
                                                                      : "Transcribe now";
    menu.push_back(menu_item("retranscribe", again));
    for (const auto& [label, code] : kRetranscribeLanguages) {
      HistoryMenuItem item = menu_item("retranscribe_in", label);
      item.language = std::string(code);
      menu.push_back(std::move(item));
    }
  }
  if (has_text) menu.push_back(menu_item("copy_transcription", "Copy transcription", true));
  menu.push_back(menu_item("copy_path", "Copy file path", !has_text));
  menu.push_back(menu_item("reveal", "Show markdown in Explorer"));
  menu.push_back(menu_item("delete", "Delete transcription", true, true));
  return row;
}

std::map<std::string, std::uint32_t, std::less<>> queue_positions_of(const json::Value& reply) {
  std::map<std::string, std::uint32_t, std::less<>> out;
  auto view = codec::read_from_value<models::QueuePositionsView>(reply);
  if (!view) return out;
  // A place that is no count of a queue makes none of the list trusted.
  for (const auto& [path, place] : view->audio) {
    if (place < 0 || place > std::int64_t{UINT32_MAX}) return {};
    out.emplace(path, static_cast<std::uint32_t>(place));
  }
  return out;
}

namespace {

// What was last read of a reply the daemon tags, with its tag: asked again
// with the tag, a daemon whose answer has not changed answers without its
// body, and what was parsed of it then serves again.
template <class T>
struct KeptTagged {
  std::mutex lock;
  std::string tag;
  std::shared_ptr<const T> value;
};

// The value of `route`'s reply, `parse` making it of a body that came.
template <class T, class Parse>
qm::Result<std::shared_ptr<const T>> read_tagged(KeptTagged<T>& kept, std::string_view route, Parse parse,
                                                 std::size_t cap = kDaemonReplyCap, LimitOf bound = LimitOf::exchange) {
  std::string tag;
  {
    std::lock_guard lock(kept.lock);
    if (kept.value) tag = kept.tag;
  }
  auto reply = get_from_daemon_unless(route, models::kReadLimit, tag, cap, bound);
  if (!reply) return qm::fail(reply.error());
  if (!reply->changed) {
    {
      std::lock_guard lock(kept.lock);
      if (kept.value && kept.tag == reply->tag) return kept.value;
    }
    // Another call replaced what was kept meanwhile: read the reply whole
    // (not holding what is kept, which every other reader waits on).
    reply = get_from_daemon_unless(route, models::kReadLimit, "", cap, bound);
    if (!reply) return qm::fail(reply.error());
  }
  qm::Result<std::shared_ptr<const T>> made = parse(reply->body);
  if (!made) return made;
  std::lock_guard lock(kept.lock);
  kept.tag = reply->tag;
  kept.value = reply->tag.empty() ? nullptr : *made;
  return made;
}

// The whole list is the history's to read: bound by the screens' reply cap
// it would fail for good once a person's memos pass some tens of thousands
// (or a few thousand long transcripts), and each poll would read it up to
// the cap again. Bound instead well beyond a million short memos (about
// 570 MB), still short of what the window could not hold. For the same
// reason the read's limit bounds each wait, not the whole transfer: a
// list that takes the daemon longer than a GET's limit to send (hundreds of
// thousands of memos) would fail for good, and each poll would keep the
// daemon sending it again for that long.
constexpr std::size_t kWholeListCap = std::size_t{1} << 30;

qm::Result<std::shared_ptr<const models::TranscriptionsView>> transcriptions_view() {
  static KeptTagged<models::TranscriptionsView> kept;
  return read_tagged(
      kept, models::routes::kTranscriptionsView.path,
      [](const std::string& text) -> qm::Result<std::shared_ptr<const models::TranscriptionsView>> {
        // Read once: the list is the whole of the person's memos. Only a
        // list that does not read is parsed again, to tell text that is not
        // JSON from a refusal.
        auto listed = codec::read_from_text<models::TranscriptionsView>(text);
        if (!listed) {
          if (auto parsed = json::parse(text); !parsed) return qm::fail("/transcriptions: " + parsed.error().display());
        }
        if (!listed || !listed->ok) {
          return qm::fail("the daemon would not list transcriptions: " +
                          refusal_words(text).value_or("no reason given"));
        }
        return std::make_shared<const models::TranscriptionsView>(std::move(*listed));
      },
      kWholeListCap, LimitOf::each_wait);
}

}  // namespace

namespace {

// The rows of a list, with when the first of their live verdicts runs out
// (a live entry is one that came less than five minutes ago): until then,
// the same list, queue and progress give the same rows.
struct BuiltHistory {
  HistoryReply reply;
  std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max();
};

using QueuePositions = std::map<std::string, std::uint32_t, std::less<>>;

// `queue` none: no places to be had.
BuiltHistory history_of(const models::TranscriptionsView& listed, const QueuePositions* queue) {
  static const QueuePositions kNone;
  const QueuePositions& positions = queue != nullptr ? *queue : kNone;
  BuiltHistory out{.reply = {.ok = true}};
  const auto now = std::chrono::steady_clock::now();
  constexpr auto kLiveFor = std::chrono::seconds(300);
  out.reply.rows.reserve(listed.entries.size());
  for (const json::Value& entry : listed.entries) {
    const std::string path = text_at(entry, "file_path").value_or("");
    auto progress = progress_entry_of(path);
    std::uint64_t age = 0;
    if (progress) {
      age = static_cast<std::uint64_t>(std::max<std::int64_t>(
          0, std::chrono::duration_cast<std::chrono::seconds>(now - progress->received_at).count()));
      if (progress->received_at + kLiveFor > now) out.until = std::min(out.until, progress->received_at + kLiveFor);
    }
    auto at = positions.find(path);
    out.reply.rows.push_back(
        history_row_reply(entry, progress, age, at == positions.end() ? std::nullopt : std::optional(at->second)));
  }
  if (listed.entries.empty()) out.reply.not_ready = listed.message;
  return out;
}

// None when the daemon gave no places; unchanged, the places parsed before.
std::shared_ptr<const QueuePositions> queue_positions() {
  static KeptTagged<QueuePositions> kept;
  auto read = read_tagged(
      kept, models::routes::kQueuePositionsView.path,
      [](const std::string& text) -> qm::Result<std::shared_ptr<const QueuePositions>> {
        auto parsed = json::parse(text);
        return std::make_shared<const QueuePositions>(parsed ? queue_positions_of(*parsed) : QueuePositions{});
      });
  return read ? *read : nullptr;
}

// The history as last answered, with what it was made of. While the list
// the daemon tagged, the queue, the progress table and every live verdict
// stay as they were, the rows are not built again; a caller that holds the
// answer's version is told only that nothing changed. A rebuilt answer
// whose rows are the same keeps its version. The rows are kept as the
// text of each, so that a part of them is answered without the rest: at
// 20,000 memos the whole history is some 40 MB of text.
struct KeptHistory {
  std::mutex lock;
  std::shared_ptr<const models::TranscriptionsView> view;
  std::shared_ptr<const QueuePositions> queue;
  std::uint64_t stores = 0;
  std::chrono::steady_clock::time_point until;
  // The answer's text up to its rows' first ("...,\"rows\":["), each row's
  // text, and what follows the last ("]}").
  std::string head, tail;
  std::vector<std::string> rows;
  std::string version;
  std::uint64_t made = 0;
};

KeptHistory& kept_history() {
  static KeptHistory kept;
  return kept;
}

// Versions name answers of this run of the program alone: a page kept from
// an earlier run never takes another run's answer for the one it holds.
const std::string& run_stamp() {
  static const std::string stamp = std::to_string(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  return stamp;
}

// The answer's text with the rows from `from` to `to` (of those kept) in
// it, before what `extra` adds after them.
std::string answer_text(const KeptHistory& kept, std::size_t from, std::size_t to, std::string_view extra = {}) {
  std::size_t size = kept.head.size() + kept.tail.size() + extra.size();
  for (std::size_t i = from; i < to; ++i) size += kept.rows[i].size() + 1;
  std::string out;
  out.reserve(size);
  out += kept.head;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ',';
    out += kept.rows[i];
  }
  // The answer's last "}" comes after what is added.
  out.append(kept.tail, 0, kept.tail.size() - 1);
  out += extra;
  out += '}';
  return out;
}

}  // namespace

qm::Result<HistoryReply> transcription_history_reply() {
  auto view = transcriptions_view();
  if (!view) return qm::fail(view.error());
  return history_of(**view, queue_positions().get()).reply;
}

qm::Result<std::string> transcription_history_text(const std::optional<std::string>& since,
                                                   const std::optional<HistoryPart>& part) {
  auto view = transcriptions_view();
  if (!view) return qm::fail(view.error());
  std::shared_ptr<const QueuePositions> queue = queue_positions();
  const std::uint64_t stores = progress_table_stores();
  KeptHistory& kept = kept_history();
  std::unique_lock lock(kept.lock);
  const bool same = kept.view != nullptr && kept.view == *view && kept.queue == queue && kept.stores == stores &&
                    std::chrono::steady_clock::now() < kept.until;
  if (!same) {
    lock.unlock();
    BuiltHistory built = history_of(**view, queue.get());
    std::vector<std::string> rows;
    rows.reserve(built.reply.rows.size());
    for (const HistoryRow& row : built.reply.rows) rows.push_back(json::to_text(codec::to_json_value(row)));
    built.reply.rows.clear();
    // The record's keys are written in byte order: its rows are the last.
    std::string head = json::to_text(codec::to_json_value(built.reply));
    constexpr std::string_view kNoRows = R"("rows":[]})";
    if (!head.ends_with(kNoRows)) return qm::fail(std::string("the history's record does not end with its rows"));
    head.resize(head.size() - 2);
    lock.lock();
    if (head != kept.head || rows != kept.rows || kept.version.empty())
      kept.version = fmt::format("{}.{}", run_stamp(), ++kept.made);
    kept.head = std::move(head);
    kept.tail = "]}";
    kept.rows = std::move(rows);
    kept.view = *view;
    kept.queue = std::move(queue);
    kept.stores = stores;
    kept.until = built.until;
  }
  const std::size_t total = kept.rows.size();
  if (!since && !part) return answer_text(kept, 0, total);
  std::string version;
  json::append_string(version, kept.version);
  const bool held = since && *since == kept.version;
  if (held && (!part || part->from == 0)) return R"({"ok":true,"unchanged":true,"version":)" + version + "}";
  // The whole answer, and its version as its last key.
  if (!part) return answer_text(kept, 0, total, ",\"version\":" + version);
  // A part: from where the caller's rows end, or for a caller that holds
  // another version, from the start to as far as it asked, to be drawn anew.
  const std::uint64_t asked_to = part->from + std::min<std::uint64_t>(part->count, total);
  const std::size_t from = held ? static_cast<std::size_t>(std::min<std::uint64_t>(part->from, total)) : 0;
  const std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(asked_to, total));
  return answer_text(kept, from, std::max(from, to),
                     fmt::format(R"(,"from":{},"total":{},"version":{})", from, total, version));
}

qm::Result<void> history_row_action(const std::string& action, const std::string& path,
                                    const std::optional<std::string>& language) {
  if (action == "reveal") {
    std::error_code ec;
    (void)std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(path, ec)) return qm::fail(path + " is not there any more");
    return reveal_in_vault(path);
  }
  std::string_view route;
  TextResult text;
  if (action == "retry") {
    route = models::routes::kRetry.path;
    text = daemon_post_for_text(models::routes::kRetry, models::RetryBody{.file_path = path});
  } else if (action == "retranscribe" || action == "retranscribe_in") {
    models::ForceRetranscribeBody body{.file_path = path};
    if (action == "retranscribe_in") {
      if (!language) return qm::fail(std::string("retranscribe_in needs a language"));
      body.language = *language;
    }
    route = models::routes::kForceRetranscribe.path;
    text = daemon_post_for_text(models::routes::kForceRetranscribe, body);
  } else if (const auto* note_route = note_action_route(action)) {
    route = note_route->path;
    text = daemon_post_for_text(*note_route, models::TranscriptionPathBody{.file_path = path});
  } else {
    return qm::fail("no such row action: " + action);
  }
  if (!text) return qm::fail(text.error());
  // Each step's record carries its verdict as `ok`: only a refusal fails,
  // with the daemon's words.
  if (auto verdict = codec::read_from_text<models::DoneReply>(*text); verdict && !verdict->ok)
    return qm::fail(refusal_words(*text).value_or(std::string(route) + " refused with no reason"));
  return {};
}

HistoryWords history_row_words_reply() {
  return {.abort_help = "Abort transcription",
          .accepted = "Accepted",
          .audio_removed = "Audio removed",
          .cancel = "Cancel",
          .copy_help = "Copy transcription to clipboard",
          .delete_ = {.body = "Both the recording and the transcript file will be removed. This cannot be undone.",
                      .button = "Delete",
                      .title = "Delete this transcription?"},
          .delete_source = {.body = "The transcript text stays. The original audio file will be permanently removed.",
                            .button = "Delete audio",
                            .title = "Delete source audio?"},
          .language_menu = "Re-transcribe in language\u2026",
          .pending = "Pending transcription\u2026",
          .retry = "Retry",
          .retry_help = "Retry transcription",
          .retrying = "Retrying\u2026",
          .show_more = "Show more"};
}

std::string stop_label(std::uint64_t secs) { return fmt::format("Stop ({}:{:02})", secs / 60, secs % 60); }

std::vector<OpenRequestRow> open_request_rows(const json::Value& reply) {
  std::vector<OpenRequestRow> rows;
  auto glance = models::object_as<models::ReviewRequestsGlance>(reply);
  if (!glance) return rows;
  for (auto& item : glance->requests.items) {
    auto request = models::object_as<models::ReviewRequestGlance>(std::move(item));
    if (!request || request->kind.text != "transcription") continue;
    if (!request->id.sent || request->files.items.empty()) continue;
    rows.push_back({.at = std::move(request->at.value),
                    .file = std::move(request->files.items[0]),
                    .id = std::move(request->id.value)});
  }
  return rows;
}

qm::Result<OpenRequestsReply> open_transcription_requests() {
  auto text = get_from_daemon(models::routes::kReviewRequestsView.path);
  if (!text) return qm::fail(text.error());
  auto reply = json::parse(*text);
  if (!reply) return qm::fail("/review/requests: " + reply.error().display());
  return OpenRequestsReply{.requests = open_request_rows(*reply)};
}

}  // namespace qm::desktop
