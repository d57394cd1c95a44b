#include "core/models/service_texts.h"

#include "codec/codec.h"

namespace qm::models {

std::string_view whisper_backend_text(WhisperBackend backend) { return codec::word_of(backend); }

std::string transcribe_failure_text(const TranscribeFailure& failure) {
  using Kind = TranscribeFailure::Kind;
  switch (failure.kind) {
    case Kind::aborted:
      return "Transcription aborted";
    case Kind::stalled_ten_minutes:
      return "Transcription stalled \u2014 no progress from sona for 10 minutes";
    case Kind::not_applicable:
      return "Not applicable: " + failure.detail;
    case Kind::stalled:
      return "Stalled: " + failure.detail;
    case Kind::other:
      return failure.detail;
  }
  return failure.detail;
}

bool add_browser_downloads_read_rule(json::Value& settings) {
  json::Value* permissions = settings.is_object() ? settings.find("permissions") : nullptr;
  json::Value* allow = permissions != nullptr && permissions->is_object() ? permissions->find("allow") : nullptr;
  if (allow == nullptr || !allow->is_array()) return false;
  for (const json::Value& entry : allow->as_array())
    if (entry.is_string() && entry.as_string() == kBrowserDownloadsReadRule) return false;
  allow->push_back(json::Value(kBrowserDownloadsReadRule));
  return true;
}

}  // namespace qm::models
