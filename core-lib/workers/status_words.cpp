#include "core-lib/workers/status_words.h"

#include <array>

namespace qm::workers {

namespace {
constexpr std::array<std::string_view, 6> kAudioWords{"pending", "processing",    "done",
                                                      "failed",  "notapplicable", "cancelled"};
constexpr std::array<std::string_view, 6> kAudioNames{"Pending", "Processing",    "Done",
                                                      "Failed",  "NotApplicable", "Cancelled"};
}  // namespace

std::optional<std::string> audio_status_word(std::optional<models::AudioStatus> status) {
  if (!status) return std::nullopt;
  return std::string(kAudioWords[static_cast<std::size_t>(*status)]);
}

std::optional<std::string> visual_status_word(std::optional<models::VisualStatus> status) {
  if (!status) return std::nullopt;
  // VisualStatus lists the same first five values in the same order.
  return std::string(kAudioWords[static_cast<std::size_t>(*status)]);
}

std::string asset_status_word(models::AssetStatus status) {
  return std::string(kAudioWords[static_cast<std::size_t>(status)]);
}

std::string_view audio_status_name(models::AudioStatus status) { return kAudioNames[static_cast<std::size_t>(status)]; }
std::string_view asset_status_name(models::AssetStatus status) { return kAudioNames[static_cast<std::size_t>(status)]; }

bool is_local_engine_unavailable(std::string_view reason) {
  std::string lower(reason);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("ollama not available") != std::string::npos ||
         lower.find("swiftlm not available") != std::string::npos;
}

bool is_fatal_local_engine_error(std::string_view reason) {
  constexpr std::array<std::string_view, 5> kFatal{"llama runner process has terminated", "Ollama API error (HTTP 500",
                                                   "Ollama API error (HTTP 503", "connection refused",
                                                   "dispatch_call timed out"};
  for (std::string_view needle : kFatal)
    if (reason.find(needle) != std::string_view::npos) return true;
  return false;
}

std::string shorten_reason(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  // Step back over continuation bytes so the cut falls before a lead byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string out(text.substr(0, end));
  out += "\u2026";
  return out;
}

std::string workstream_run_now_instruction() {
  return "The person pressed Run now: do this workstream's regular work now, as its charter says, as if your wake "
         "time had come.";
}

}  // namespace qm::workers
