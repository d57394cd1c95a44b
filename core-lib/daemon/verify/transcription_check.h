// The onboarding transcription check (POST /verify/transcribe): can the
// local speech engine turn speech into text here? A known English sentence
// is spoken into a sample file by the system's speech synthesiser (flite on
// this platform), run through an engine of the check's own (not the daemon's
// transcription service) and judged: any non-blank text passes.
//
//   models::CheckResult r = co_await transcription_check(steps);
//
// Rules: the sample file is removed once the engine has had it; the engine
// ends with the check. Every problem is an outcome inside the record.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string_view>

#include "core-lib/integrations/transcription/dezozodirud.h"
#include "core/models/check_result.h"

namespace qm::daemon {

inline constexpr std::string_view kSampleSentence =
    "Testing transcription. The quick brown fox jumps over the lazy dog.";

struct TranscriptionCheckSteps {
  std::filesystem::path synthesiser = "/usr/bin/flite";
  integrations::transcription::EngineSettings engine;
};

boost::asio::awaitable<models::CheckResult> transcription_check(TranscriptionCheckSteps steps);

// The check's sample file in `folder` (the user's private temporary folder):
// one name per daemon process.
std::filesystem::path verify_sample_path(const std::filesystem::path& folder);

}  // namespace qm::daemon
