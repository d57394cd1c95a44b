#include "core-lib/daemon/state/shared_speech_engine.h"

#include "core-lib/daemon/state/transcription_service.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/workers/vudu_speech_engine.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

namespace qm::daemon {

namespace tx = integrations::transcription;
using runtime::Task;

Task<tx::Dezozodirud> shared_speech_engine(std::shared_ptr<DaemonState> state, tx::EngineSettings settings) {
  auto slot = co_await runtime::write(state->transcription_service);
  if (!*slot) {
    auto config = config::load_config();
    const models::AppConfig current = config ? std::move(*config) : models::AppConfig{};
    *slot = std::make_shared<TranscriptionService>(workers::configured_dezozodirud(current, std::move(settings)));
  }
  co_return (*slot)->engine();
}

}  // namespace qm::daemon
