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
// The event stream is opened before the import is sent, so that a
// transcription that ends at once cannot finish unseen.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
// when the figure moved by a whole point), the step lines, and the end.
class ImportProgress {
 public:
  enum class Outcome { running, done, failed };
  explicit ImportProgress(std::string file_path) : file_path_(std::move(file_path)) {}
  // One message's data; what it prints is appended to `out`.
  Outcome take(std::string_view data, std::string& out);

 private:
  std::string file_path_;
  float last_percent_ = -1.0f;
};

// The transcript of an asset note: its `transcription` (or the body's
// transcription section) when not blank; none when the note cannot be read.
std::optional<std::string> note_transcript(const std::filesystem::path& note);

struct DaemonRouteSettings {
  FinderSettings finder;
  std::chrono::milliseconds fetch_pause{200};
};

Result<void> transcribe_via_daemon(const std::filesystem::path& input,
                                   const std::optional<std::filesystem::path>& output, const std::string& language,
                                   const DaemonRouteSettings& settings = {});

}  // namespace qm::cli
