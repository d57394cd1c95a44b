#include "daemon-program/cli/daemon_transcribe.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <thread>

#include <fmt/core.h>

#include "codec/codec.h"
#include "core-lib/runtime/event_bus.h"
#include "base/bounded_read.h"
#include "base/media_converter.h"
#include "base/text.h"
#include "core/models/asset_bodies.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/asset_progress.h"

namespace qm::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAssetStatusEvent = "asset-status-updated";
constexpr std::string_view kGpuCompletedEvent = "gpu-scheduler-completed";

void say(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool success_status(int status) { return status >= 200 && status < 300; }

// A text member of a reply object; none when missing or not text.
std::optional<std::string> text_member(const json::Value& reply, std::string_view key) {
  if (!reply.is_object()) return std::nullopt;
  const auto& o = reply.as_object();
  auto it = o.find(key);
  if (it == o.end() || !it->second.is_string()) return std::nullopt;
  return it->second.as_string();
}

// The reason of a skip of the asset that waits for something the daemon
// cannot bring about by itself; the other skips (preempted, stalled) are
// taken up again on their own.
std::optional<std::string> lasting_skip(const json::Value& payload, std::string_view file_path) {
  auto path = text_member(payload, "asset_path");
  if (!path || *path != file_path || text_member(payload, "outcome") != "skipped") return std::nullopt;
  std::string reason = text_member(payload, "reason").value_or("");
  for (std::string_view lasting : {"model readiness check failed", "whisper model not downloaded yet",
                                   "speech engine not available", "asset no longer on disk"})
    if (reason.starts_with(lasting)) return reason;
  return std::nullopt;
}

struct Imported {
  std::string file_path;
  std::string status;
};

Result<Imported> import_file(const DaemonClient& daemon, const std::string& canonical, const std::string& language) {
  models::ImportFileBody body{canonical, std::nullopt};
  if (!language.empty()) body.language = language;
  auto request =
      base::HttpRequest::json("POST", daemon.base_url + "/transcriptions/import-file", codec::to_json_text(body));
  request.timeout = std::chrono::seconds(30);
  auto reply = daemon.client.send(request);
  if (!reply) return fail(std::move(reply.error()).context("Failed to POST /transcriptions/import-file"));
  auto text = reply->text();
  if (!text) return fail(std::move(text.error()).context("Failed to parse import-file response"));
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value) return fail(std::move(value.error()).context("Failed to parse import-file response"));
  if (!success_status(reply->status())) {
    return fail(fmt::format("import-file failed ({}): {}", base::http_status_text(reply->status()),
                            text_member(*value, "error").value_or("unknown error")));
  }
  return Imported{text_member(*value, "file_path").value_or(""), text_member(*value, "status").value_or("")};
}

Result<base::HttpResponse> open_progress_stream(const DaemonClient& daemon) {
  auto request = base::HttpRequest::get(daemon.base_url + "/progress");
  request.headers.push_back({"Accept", "text/event-stream"});
  auto reply = daemon.client.send(request);
  if (!reply) return fail(std::move(reply.error()).context("Failed to open /progress SSE stream"));
  if (!success_status(reply->status()))
    return fail(fmt::format("/progress returned HTTP {}", base::http_status_text(reply->status())));
  return std::move(*reply);
}

// A POST of a JSON body to the daemon that answers {"ok":…,"error":…}.
Result<json::Value> post_json(const DaemonClient& daemon, std::string_view route, std::string body) {
  auto request = base::HttpRequest::json("POST", daemon.base_url + std::string(route), std::move(body));
  request.timeout = std::chrono::seconds(30);
  auto reply = daemon.client.send(request);
  if (!reply) return fail(std::move(reply.error()).context(fmt::format("Failed to POST {}", route)));
  auto text = reply->text();
  if (!text) return fail(std::move(text.error()).context(fmt::format("Failed to read the reply of {}", route)));
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value) return fail(std::move(value.error()).context(fmt::format("Failed to read the reply of {}", route)));
  const bool ok = value->is_object() && value->as_object().contains("ok") && value->as_object().at("ok").is_bool() &&
                  value->as_object().at("ok").as_bool();
  if (!success_status(reply->status()) || !ok)
    return fail(text_member(*value, "error").value_or(base::http_status_text(reply->status())));
  return std::move(*value);
}

// What the daemon's status says about transcribing here: a notice about the
// speech model, and why a recording would wait without being transcribed.
struct DaemonView {
  std::string notice;
  std::optional<std::string> unavailable;
};
DaemonView read_daemon_view(const DaemonClient& daemon) {
  DaemonView view;
  auto request = base::HttpRequest::get(daemon.base_url + "/status");
  request.timeout = std::chrono::seconds(10);
  auto reply = daemon.client.send(request);
  if (!reply || !success_status(reply->status())) return view;
  auto text = reply->text();
  if (!text) return view;
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value) return view;
  view.notice = text_member(*value, "speech_model_notice").value_or("");
  view.unavailable = text_member(*value, "transcription_unavailable");
  return view;
}

Error unavailable_error(std::string_view reason) {
  return Error(
      fmt::format("The daemon cannot transcribe now: {}. Once that is put right, run the command again.", reason));
}

// How following the asset ended.
struct FollowEnd {
  enum class Kind { settled, reported, set_aside, unavailable, ended } kind = Kind::ended;
  ImportProgress::Outcome reported = ImportProgress::Outcome::running;  // with `reported`
  std::string reason;                                                   // with `set_aside` and `unavailable`
};

Result<FollowEnd> follow_stream(base::HttpResponse& stream, const std::string& file_path, const DaemonClient& daemon,
                                const DaemonRouteSettings& settings) {
  using Outcome = ImportProgress::Outcome;
  SseMessages messages;
  ImportProgress progress(file_path);
  auto looked = std::chrono::steady_clock::now();
  auto end_with = [&](FollowEnd end) {
    say(progress.close_line());
    return end;
  };
  for (;;) {
    auto piece = stream.next_piece(settings.quiet_check);
    // A daemon that goes away closes the stream without its last chunk:
    // that is the end of the stream, not a broken read.
    if (!piece && stream.ended_early()) return end_with({});
    if (!piece) {
      say(progress.close_line());
      return fail(std::move(piece.error()).context("SSE read error"));
    }
    if (piece->kind == base::BodyPiece::Kind::end) return end_with({});
    if (piece->kind == base::BodyPiece::Kind::data) {
      messages.append(piece->data);
      while (auto data = messages.next()) {
        std::string out;
        const Outcome outcome = progress.take(*data, out);
        if (!out.empty()) say(out);
        if (outcome == Outcome::set_aside)
          return end_with({FollowEnd::Kind::set_aside, outcome, progress.set_aside_reason()});
        if (outcome != Outcome::running) return end_with({FollowEnd::Kind::reported, outcome, {}});
      }
    }
    // Every so often (the daemon's pings keep the stream busy but say
    // nothing), the note and the daemon tell what the stream did not.
    const auto now = std::chrono::steady_clock::now();
    if (now - looked < settings.quiet_check) continue;
    looked = now;
    if (read_note_state(file_path).final()) return end_with({FollowEnd::Kind::settled, Outcome::running, {}});
    if (auto why = read_daemon_view(daemon).unavailable)
      return end_with({FollowEnd::Kind::unavailable, Outcome::running, *why});
  }
}

Result<void> write_transcript(const std::string& transcript, const std::optional<fs::path>& output) {
  const std::string text = transcript + "\n";
  if (!output) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      return fail(Error::from_errno(errno).context("Failed to write to standard output"));
    return {};
  }
  std::FILE* file = std::fopen(output->c_str(), "we");
  if (file == nullptr) return fail(Error::from_errno(errno).context("Failed to write output file"));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_errno = errno;
  if (std::fclose(file) != 0 || !written)
    return fail(Error::from_errno(written ? errno : write_errno).context("Failed to write output file"));
  say("Saved transcript to: " + output->string() + "\n");
  return {};
}

std::string again_advice(const fs::path& input) {
  return fmt::format("To transcribe it again: quillmoor_daemon force-retranscribe {}\n", input.string());
}

// The end of a run whose asset has settled, as its note says.
Result<void> settle(const NoteState& note, const fs::path& input, const std::string& file_path,
                    const std::optional<fs::path>& output) {
  using models::AudioStatus;
  switch (note.audio_status.value_or(AudioStatus::done)) {
    case AudioStatus::done:
      if (note.transcript) return write_transcript(*note.transcript, output);
      return fail(no_speech_error(input));
    case AudioStatus::failed:
      say(again_advice(input));
      return fail("Transcription failed: " + note.error.value_or("unknown error"));
    case AudioStatus::not_applicable:
      return fail(
          fmt::format("Nothing to transcribe in {}: it holds no audio that can be transcribed", input.string()));
    case AudioStatus::cancelled:
      say(again_advice(input));
      return fail(fmt::format("The transcription of {} was cancelled", input.string()));
    case AudioStatus::pending:
    case AudioStatus::processing:
      break;
  }
  return fail(fmt::format("{} has no transcript yet", file_path));
}

// Follows the asset to its end and answers as the run's result.
Result<void> follow_to_the_end(Result<base::HttpResponse>& stream, const DaemonClient& daemon, const fs::path& input,
                               const std::string& file_path, const std::optional<fs::path>& output,
                               const DaemonRouteSettings& settings) {
  using Outcome = ImportProgress::Outcome;
  if (!stream) return fail(std::move(stream.error()).context("Failed while streaming transcription progress"));
  auto end = follow_stream(*stream, file_path, daemon, settings);
  if (!end) return fail(std::move(end.error()).context("Failed while streaming transcription progress"));
  switch (end->kind) {
    case FollowEnd::Kind::settled:
      return settle(read_note_state(file_path), input, file_path, output);
    case FollowEnd::Kind::reported: {
      // The event comes once the note is written; a slow disk gets a few
      // more looks.
      for (int attempt = 1;; ++attempt) {
        NoteState note = read_note_state(file_path);
        if (note.final() && (end->reported != Outcome::done || note.transcript || attempt == 10))
          return settle(note, input, file_path, output);
        if (attempt == 10) break;
        std::this_thread::sleep_for(settings.fetch_pause);
      }
      if (end->reported == Outcome::failed) return fail("Transcription failed: unknown error");
      return fail(fmt::format("Transcription reported done but no transcript was found in {}", file_path));
    }
    case FollowEnd::Kind::set_aside:
      return fail(
          fmt::format("The daemon set {} aside: {}. It stays in the library ({}) and is taken up again once "
                      "that is put right.",
                      input.string(), end->reason, file_path));
    case FollowEnd::Kind::unavailable:
      return fail(unavailable_error(end->reason));
    case FollowEnd::Kind::ended:
      if (NoteState note = read_note_state(file_path); note.final()) return settle(note, input, file_path, output);
      break;
  }
  return fail(fmt::format(
      "Lost connection to the daemon before transcription finished. The asset was imported ({}); it will be "
      "picked up again on the next daemon run.",
      file_path));
}

// The daemon for a transcription, with the line that says which, and what
// its status says about transcribing there.
Result<DaemonClient> reach_daemon(const DaemonRouteSettings& settings) {
  auto daemon = ensure_daemon(settings.idle_shutdown, settings.finder);
  if (!daemon) return fail(std::move(daemon.error()).context("Failed to reach or start the daemon"));
  if (daemon->opened_app) {
    say(fmt::format("Tallyfern was not running; opened it in the background ({}).\n", daemon->base_url));
  } else if (daemon->spawned) {
    say(fmt::format("Started a background daemon ({}).\n", daemon->base_url));
  } else {
    say(fmt::format("Using the running daemon ({}).\n", daemon->base_url));
  }
  const DaemonView view = read_daemon_view(*daemon);
  if (!view.notice.empty()) say("Note: " + view.notice + "\n");
  if (view.unavailable) return fail(unavailable_error(*view.unavailable));
  return daemon;
}

}  // namespace

bool NoteState::final() const {
  using models::AudioStatus;
  if (!readable) return false;
  if (!audio_status) return transcript.has_value();
  return *audio_status == AudioStatus::done || *audio_status == AudioStatus::failed ||
         *audio_status == AudioStatus::not_applicable || *audio_status == AudioStatus::cancelled;
}

NoteState read_note_state(const fs::path& note) {
  NoteState state;
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) return state;
  auto fm = models::extract_transcription_text(*text);
  if (!fm) return state;
  state.readable = true;
  state.audio_status = fm->audio_status;
  if (fm->transcription && !base::trim(*fm->transcription).empty()) state.transcript = std::move(fm->transcription);
  state.error = std::move(fm->transcription_error);
  return state;
}

// The transcript as stored; the blank test is only a test.
std::optional<std::string> note_transcript(const fs::path& note) { return read_note_state(note).transcript; }

Result<void> check_transcribe_input(const fs::path& input) {
  std::error_code ec;
  const fs::file_status status = fs::status(input, ec);
  if (!fs::exists(status) || ec) return fail("Input file not found: " + input.string());
  if (fs::is_directory(status))
    return fail(fmt::format("Cannot transcribe {}: it is a folder; name an audio or video file in it", input.string()));
  if (auto decodable = base::check_decodable_audio(input); !decodable)
    return fail(fmt::format("Cannot transcribe {}: {}", input.string(), decodable.error().display()));
  return {};
}

Error no_speech_error(const fs::path& input) { return Error(fmt::format("No speech was found in {}", input.string())); }

std::optional<std::string> SseMessages::next() {
  const std::size_t end = buffer_.find("\n\n");
  if (end == std::string::npos) return std::nullopt;
  const std::string message = base::lossy_utf8(std::string_view(buffer_).substr(0, end));
  buffer_.erase(0, end + 2);
  std::string data;
  std::size_t at = 0;
  while (at <= message.size()) {
    std::size_t stop = message.find('\n', at);
    if (stop == std::string::npos) stop = message.size();
    std::string_view line = std::string_view(message).substr(at, stop - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() >= 5 && line.starts_with("data:")) data.append(base::trim_start(line.substr(5)));
    at = stop + 1;
  }
  return data;
}

std::string ImportProgress::close_line() {
  if (!line_open_) return {};
  line_open_ = false;
  return "\n";
}

ImportProgress::Outcome ImportProgress::take(std::string_view data, std::string& out) {
  if (data.empty()) return Outcome::running;
  auto event = codec::read_from_text<runtime::DaemonEvent>(data);
  if (!event) return Outcome::running;
  if (event->event == kGpuCompletedEvent) {
    auto reason = lasting_skip(event->payload, file_path_);
    if (!reason) return Outcome::running;
    set_aside_reason_ = std::move(*reason);
    return Outcome::set_aside;
  }
  if (event->event != kAssetStatusEvent) return Outcome::running;
  auto progress = codec::read_from_value<models::AssetProgress>(std::move(event->payload));
  if (!progress || progress->file_path != file_path_) return Outcome::running;
  if (progress->progress_percent) {
    const auto p = static_cast<float>(*progress->progress_percent);
    if (std::fabs(p - last_percent_) >= 1.0f) {
      last_percent_ = p;
      out += fmt::format("\r  transcribing\u2026 {:3.0f}%", p);
      line_open_ = true;
    }
  } else if (progress->detail) {
    std::string detail = *progress->detail;
    for (char& c : detail)
      if (c == '_') c = ' ';
    out += close_line() + "  " + detail + "\n";
  }
  const std::string& status = progress->audio_status.value_or("");
  if (status == "done") return Outcome::done;
  if (status == "failed") return Outcome::failed;
  if (status == "not_applicable") return Outcome::not_applicable;
  if (status == "cancelled") return Outcome::cancelled;
  return Outcome::running;
}

namespace {

// The input, checked (as audio, or only that it is there), as the text of
// its canonical path.
Result<std::string> checked_input(const fs::path& input, bool audio) {
  std::error_code ec;
  if (audio) {
    if (auto checked = check_transcribe_input(input); !checked) return fail(std::move(checked.error()));
  } else if (!fs::exists(fs::status(input, ec)) || ec) {
    return fail("Input file not found: " + input.string());
  }
  const fs::path canonical = fs::canonical(input, ec);
  if (ec) return fail(Error(ec.message()).context("Failed to resolve " + input.string()));
  return base::lossy_utf8(canonical.native());
}

Result<Imported> import_recording(const DaemonClient& daemon, const std::string& canonical,
                                  const std::string& language) {
  auto imported = import_file(daemon, canonical, language);
  if (!imported) return fail(std::move(imported.error()).context("Failed to import the audio file into the registry"));
  return imported;
}

}  // namespace

Result<void> transcribe_via_daemon(const fs::path& input, const std::optional<fs::path>& output,
                                   const std::string& language, const DaemonRouteSettings& settings) {
  auto canonical_text = checked_input(input, true);
  if (!canonical_text) return fail(std::move(canonical_text.error()));
  say("Transcribing: " + input.string() + "\n");

  auto daemon = reach_daemon(settings);
  if (!daemon) return fail(std::move(daemon.error()));

  // Subscribed before the import: the daemon may finish a short file before
  // the import's reply is even read.
  Result<base::HttpResponse> stream = open_progress_stream(*daemon);

  auto imported = import_recording(*daemon, *canonical_text, language);
  if (!imported) return fail(std::move(imported.error()));
  const std::string& file_path = imported->file_path;

  if (imported->status == "already_exists") {
    const NoteState note = read_note_state(file_path);
    if (note.final()) {
      say("Already imported: " + file_path + "\n");
      if (note.audio_status.value_or(models::AudioStatus::done) == models::AudioStatus::done && note.transcript)
        say(again_advice(input));
      return settle(note, input, file_path, output);
    }
    say("Already imported: " + file_path + "; it is still being transcribed\u2026\n");
  } else {
    say("Imported into the library; transcribing\u2026\n");
  }
  return follow_to_the_end(stream, *daemon, input, file_path, output, settings);
}

Result<void> force_retranscribe(const fs::path& input, const std::optional<std::string>& language,
                                const DaemonRouteSettings& settings) {
  const bool is_note = input.extension() == ".md";
  auto canonical_text = checked_input(input, !is_note);
  if (!canonical_text) return fail(std::move(canonical_text.error()));
  say("Transcribing again: " + input.string() + "\n");

  auto daemon = reach_daemon(settings);
  if (!daemon) return fail(std::move(daemon.error()));
  Result<base::HttpResponse> stream = open_progress_stream(*daemon);

  std::string file_path = *canonical_text;
  if (!is_note) {
    // The recording as first given: the library finds its note by content.
    auto imported = import_recording(*daemon, *canonical_text, language.value_or(""));
    if (!imported) return fail(std::move(imported.error()));
    file_path = imported->file_path;
    if (imported->status != "already_exists") {
      say("It was not in the library yet: imported; transcribing\u2026\n");
      return follow_to_the_end(stream, *daemon, input, file_path, std::nullopt, settings);
    }
  }
  models::ForceRetranscribeBody body{file_path, language};
  auto queued = post_json(*daemon, "/transcriptions/force-retranscribe", codec::to_json_text(body));
  if (!queued) return fail(std::move(queued.error()).context("Failed to transcribe " + input.string() + " again"));
  say("Queued again: " + file_path + "; transcribing\u2026\n");
  return follow_to_the_end(stream, *daemon, input, file_path, std::nullopt, settings);
}

}  // namespace qm::cli
