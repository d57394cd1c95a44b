// The Apple Speech road of voice-memo transcription: the speech
// recognition helper `speech_transcribe` beside the daemon, run for one
// audio file with two arguments, its JSON answer read into an outcome. Every
// outcome but a transcript sends the file on to the speech engine.
//
//   auto outcome = co_await run_speech_transcribe_helper(audio.string(), "auto");
//   if (outcome.kind == AppleSpeechOutcome::Kind::transcript) ... outcome.text ...
//
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
// Rules: the helper runs on the blocking pool with its standard input
// closed; it is killed when the wait ends before it does.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace qm::workers {

struct AppleSpeechOutcome {
  enum class Kind { transcript, unusable, helper_failed };
  Kind kind = Kind::helper_failed;
  std::string text;  // the transcript, or why the helper failed
};

inline constexpr std::chrono::milliseconds kSpeechHelperLimit{600000};

// Looks the helper up beside the executable and runs it for up to 600 s.
boost::asio::awaitable<AppleSpeechOutcome> run_speech_transcribe_helper(std::string first, std::string second);
// The same with the helper already looked up (none: not found) and a limit.
boost::asio::awaitable<AppleSpeechOutcome> run_speech_transcribe_helper_at(std::optional<std::filesystem::path> helper,
                                                                           std::string first, std::string second,
                                                                           std::chrono::milliseconds limit);

}  // namespace qm::workers
