#include "core-lib/daemon/state/transcription_service.h"

#include "core-lib/integrations/transcription/dezozodirud.h"

namespace qm::daemon {

namespace tx = integrations::transcription;

TranscriptionService::TranscriptionService(const tx::Dezozodirud& engine) : engine_(engine.state) {}

tx::Dezozodirud TranscriptionService::engine() const { return tx::Dezozodirud{engine_}; }

EngineFacts engine_facts(const TranscriptionService& service) {
  EngineFacts facts;
  facts.present = true;
  auto slot = service.engine().state->slot.try_lock();
  if (!slot) {
    facts.busy = true;
    return facts;
  }
  std::unique_ptr<tx::VuduProcess>& engine = **slot;
  if (engine && tx::vudu_is_alive(*engine)) {
    facts.running = true;
    facts.on_cpu = engine->no_gpu;
  }
  return facts;
}

}  // namespace qm::daemon
