// `transcribe` through the vault's daemon: the file is imported into the
// library over the daemon's HTTP API, the command follows the daemon's event
// stream while the daemon transcribes it, and prints the transcript that the
// daemon wrote into the asset's note. The recording and its note stay in the
// library. Status and progress lines go to standard error, only the
// transcript to standard output (or the output file).
//
//   auto done = transcribe_via_daemon("memo.m4a", std::nullopt, "auto");
//   // stderr: Transcribing: memo.m4a / Started a background daemon (...) /
//   //         Imported into the library; transcribing… / "\r  transcribing…  42%"
//   // stdout: the transcript
//
// The command waits only while something can happen: it ends on every final
// state of the asset (done, failed, not applicable, cancelled), when the
// daemon sets the asset aside or says it cannot transcribe, and when the
// daemon goes away. The event stream is opened before the import is sent, so
// that a transcription that ends at once cannot finish unseen, and the note
// on disk is looked at whenever the stream is quiet, so that a missed event
// costs seconds, not the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/asset_frontmatter.h"
#include "daemon-program/cli/daemon_finder.h"
#include "platform/error.h"

namespace qm::cli {

// Collects the bytes of an event stream and hands out its messages one by
// one: the joined "data:" lines of each message that ended with "\n\n".
// Keeps only the bytes after the last whole message.
class SseMessages {
 public:
  void append(std::string_view chunk) { buffer_.append(chunk); }
  // The data of the next whole message (empty when it had none); none until
  // another message has arrived whole.
  std::optional<std::string> next();

 private:
  std::string buffer_;
};

// What the command makes of the events of its asset: the progress line (only
// when the figure moved by a whole point, rewritten in place), the step lines
// (each on a line of its own, never over the progress line), and the end.
class ImportProgress {
 public:
  enum class Outcome { running, done, failed, not_applicable, cancelled, set_aside };
  explicit ImportProgress(std::string file_path) : file_path_(std::move(file_path)) {}
  // One message's data; what it prints is appended to `out`.
  Outcome take(std::string_view data, std::string& out);
  // What ends an open progress line ("\n"), or nothing.
  std::string close_line();
  // Why the daemon set the asset aside (with `set_aside`).
  const std::string& set_aside_reason() const { return set_aside_reason_; }

 private:
  std::string file_path_;
  float last_percent_ = -1.0f;
  bool line_open_ = false;
  std::string set_aside_reason_;
};

// The asset as its note on disk tells it.
struct NoteState {
  bool readable = false;
  std::optional<models::AudioStatus> audio_status;
  std::optional<std::string> transcript;  // not blank
  std::optional<std::string> error;       // `transcription_error`
  // Done, failed, not applicable or cancelled: nothing more will happen.
  bool final() const;
};
NoteState read_note_state(const std::filesystem::path& note);

// The transcript of an asset note: its `transcription` (or the body's
// transcription section) when not blank; none when the note cannot be read.
std::optional<std::string> note_transcript(const std::filesystem::path& note);

// The input as the person named it, checked before any daemon or model is
// troubled: "Input file not found: {input}", or "Cannot transcribe {input}:
// it is a folder; …" / "…: the file is empty" / "…: the file is not audio
// that can be decoded".
Result<void> check_transcribe_input(const std::filesystem::path& input);

// The verdict on a recording in which the engine heard nothing.
Error no_speech_error(const std::filesystem::path& input);

struct DaemonRouteSettings {
  FinderSettings finder;
  std::chrono::milliseconds fetch_pause{200};
  // How long the stream may stay quiet before the note and the daemon's
  // status are looked at.
  std::chrono::milliseconds quiet_check{2000};
  // A daemon started for the command ends itself after this many idle seconds.
  std::uint64_t idle_shutdown = 30;
};

Result<void> transcribe_via_daemon(const std::filesystem::path& input,
                                   const std::optional<std::filesystem::path>& output, const std::string& language,
                                   const DaemonRouteSettings& settings = {});

// `force-retranscribe FILE`: the recording of the library (named by the file
// first transcribed, or by its note) is transcribed again through the daemon,
// and the new transcript printed as `transcribe` prints it.
Result<void> force_retranscribe(const std::filesystem::path& input, const std::optional<std::string>& language,
                                const DaemonRouteSettings& settings = {});

}  // namespace qm::cli
