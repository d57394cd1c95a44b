#include "daemon-program/cli/daemon_transcribe.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <thread>

#include <fmt/core.h>

#include "core-lib/codec/codec.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/text.h"
#include "core/models/asset_bodies.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/asset_progress.h"

namespace qm::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAssetStatusEvent = "asset-status-updated";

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

struct Imported {
  std::string file_path;
  std::string status;
};

Result<Imported> import_file(const DaemonClient& daemon, const std::string& canonical, const std::string& language) {
  models::ImportFileBody body{canonical, std::nullopt};
  if (!language.empty()) body.language = language;
  auto request = utils::HttpRequest::json("POST", daemon.base_url + "/transcriptions/import-file",
                                          codec::to_json_text(body));
  request.timeout = std::chrono::seconds(30);
  auto reply = daemon.client.send(request);
  if (!reply) return fail(std::move(reply.error()).context("Failed to POST /transcriptions/import-file"));
  auto text = reply->text();
  if (!text) return fail(std::move(text.error()).context("Failed to parse import-file response"));
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value) return fail(std::move(value.error()).context("Failed to parse import-file response"));
  if (!success_status(reply->status())) {
    return fail(fmt::format("import-file failed ({}): {}", utils::http_status_text(reply->status()),
                            text_member(*value, "error").value_or("unknown error")));
  }
  return Imported{text_member(*value, "file_path").value_or(""), text_member(*value, "status").value_or("")};
}

Result<utils::HttpResponse> open_progress_stream(const DaemonClient& daemon) {
  auto request = utils::HttpRequest::get(daemon.base_url + "/progress");
  request.headers.push_back({"Accept", "text/event-stream"});
  auto reply = daemon.client.send(request);
  if (!reply) return fail(std::move(reply.error()).context("Failed to open /progress SSE stream"));
  if (!success_status(reply->status()))
    return fail(fmt::format("/progress returned HTTP {}", utils::http_status_text(reply->status())));
  return std::move(*reply);
}

enum class StreamEnd { done, failed, ended };

Result<StreamEnd> follow_stream(utils::HttpResponse& stream, const std::string& file_path) {
  SseMessages messages;
  ImportProgress progress(file_path);
  for (;;) {
    auto piece = stream.next_piece();
    // A daemon that goes away closes the stream without its last chunk:
    // that is the end of the stream, not a broken read.
    if (!piece && stream.ended_early()) return StreamEnd::ended;
    if (!piece) return fail(std::move(piece.error()).context("SSE read error"));
    if (piece->kind != utils::BodyPiece::Kind::data) return StreamEnd::ended;
    messages.append(piece->data);
    while (auto data = messages.next()) {
      std::string out;
      const auto outcome = progress.take(*data, out);
      if (!out.empty()) say(out);
      if (outcome == ImportProgress::Outcome::done) return StreamEnd::done;
      if (outcome == ImportProgress::Outcome::failed) return StreamEnd::failed;
    }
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

}  // namespace

// The transcript as stored; the blank test is only a test.
std::optional<std::string> note_transcript(const fs::path& note) {
  auto text = utils::read_bounded(note, utils::FileKind::note);
  if (!text) return std::nullopt;
  auto fm = models::extract_transcription_text(*text);
  if (!fm || !fm->transcription || utils::trim(*fm->transcription).empty()) return std::nullopt;
  return std::move(fm->transcription);
}

namespace {

std::string failure_reason(const fs::path& note) {
  auto text = utils::read_bounded(note, utils::FileKind::note);
  if (!text) return "unknown error";
  auto fm = models::extract_transcription_text(*text);
  if (!fm || !fm->transcription_error) return "unknown error";
  return *fm->transcription_error;
}

}  // namespace

std::optional<std::string> SseMessages::next() {
  const std::size_t end = buffer_.find("\n\n");
  if (end == std::string::npos) return std::nullopt;
  const std::string message = utils::lossy_utf8(std::string_view(buffer_).substr(0, end));
  buffer_.erase(0, end + 2);
  std::string data;
  std::size_t at = 0;
  while (at <= message.size()) {
    std::size_t stop = message.find('\n', at);
    if (stop == std::string::npos) stop = message.size();
    std::string_view line = std::string_view(message).substr(at, stop - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() >= 5 && line.starts_with("data:")) data.append(utils::trim_start(line.substr(5)));
    at = stop + 1;
  }
  return data;
}

ImportProgress::Outcome ImportProgress::take(std::string_view data, std::string& out) {
  if (data.empty()) return Outcome::running;
  auto event = codec::read_from_text<runtime::DaemonEvent>(data);
  if (!event || event->event != kAssetStatusEvent) return Outcome::running;
  auto progress = codec::read_from_value<models::AssetProgress>(std::move(event->payload));
  if (!progress || progress->file_path != file_path_) return Outcome::running;
  if (progress->progress_percent) {
    const auto p = static_cast<float>(*progress->progress_percent);
    if (std::fabs(p - last_percent_) >= 1.0f) {
      last_percent_ = p;
      out += fmt::format("\r  transcribing\u2026 {:3.0f}%", p);
    }
  } else if (progress->detail) {
    std::string detail = *progress->detail;
    for (char& c : detail)
      if (c == '_') c = ' ';
    out += "  " + detail + "\n";
  }
  if (progress->audio_status == "done") return Outcome::done;
  if (progress->audio_status == "failed") return Outcome::failed;
  return Outcome::running;
}

Result<void> transcribe_via_daemon(const fs::path& input, const std::optional<fs::path>& output,
                                   const std::string& language, const DaemonRouteSettings& settings) {
  std::error_code ec;
  if (!fs::exists(fs::status(input, ec)) || ec) return fail("Input file not found: " + input.string());
  const fs::path canonical = fs::canonical(input, ec);
  if (ec) return fail(Error(ec.message()).context("Failed to resolve " + input.string()));
  const std::string canonical_text = utils::lossy_utf8(canonical.native());
  say("Transcribing: " + input.string() + "\n");

  auto daemon = ensure_daemon(30, settings.finder);
  if (!daemon) return fail(std::move(daemon.error()).context("Failed to reach or start the daemon"));
  if (daemon->opened_app) {
    say(fmt::format("Tallyfern was not running; opened it in the background ({}).\n", daemon->base_url));
  } else if (daemon->spawned) {
    say(fmt::format("Started a background daemon ({}).\n", daemon->base_url));
  } else {
    say(fmt::format("Using the running daemon ({}).\n", daemon->base_url));
  }

  // Subscribed before the import: the daemon may finish a short file before
  // the import's reply is even read.
  Result<utils::HttpResponse> stream = open_progress_stream(*daemon);

  auto imported = import_file(*daemon, canonical_text, language);
  if (!imported) return fail(std::move(imported.error()).context("Failed to import the audio file into the registry"));
  const std::string& file_path = imported->file_path;

  if (imported->status == "already_exists") {
    say("Already imported: " + file_path + "\nUse `force-retranscribe` to redo it.\n");
    auto transcript = note_transcript(file_path);
    if (!transcript)
      return fail(fmt::format(
          "{} has no transcript yet (it may still be transcribing in the app); read it there when it is done",
          file_path));
    return write_transcript(*transcript, output);
  }

  say("Imported into the library; transcribing\u2026\n");
  Result<StreamEnd> end = stream ? follow_stream(*stream, file_path) : Result<StreamEnd>(fail(std::move(stream.error())));
  if (!end) return fail(std::move(end.error()).context("Failed while streaming transcription progress"));
  say("\n");
  switch (*end) {
    case StreamEnd::done:
      for (int attempt = 1;; ++attempt) {
        if (auto transcript = note_transcript(file_path)) return write_transcript(*transcript, output);
        if (attempt == 10) break;
        std::this_thread::sleep_for(settings.fetch_pause);
      }
      return fail(fmt::format("Transcription reported done but no transcript was found in {}", file_path));
    case StreamEnd::failed:
      return fail("Transcription failed: " + failure_reason(file_path));
    case StreamEnd::ended:
      break;
  }
  return fail(fmt::format(
      "Lost connection to the daemon before transcription finished. The asset was imported ({}); it will be "
      "picked up again on the next daemon run.",
      file_path));
}

}  // namespace qm::cli
