#include "core-lib/daemon/verify/caption_check.h"

#include <future>
#include <thread>

#include "codec/codec.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/verify/photos_check.h"
#include "core-lib/integrations/agents/demo_identity.h"
#include "core-lib/integrations/ollama/ollama_client.h"
#include "core-lib/integrations/ollama/ollama_sidecar.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/photos/photo_fixture.h"
#include "core-lib/services/photos/photo_lookup.h"
#include "core-lib/services/registry_index/lookups.h"
#include "base/bounded_read.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core-lib/workers/caption_processor.h"
#include "platform/base64.h"

namespace qm::daemon {

namespace {

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

}  // namespace

Result<std::string> read_library_photo_bytes(const std::string& photo_uuid) {
  if (auto demo = agents::load_active_identity())
    return photos::read_fixture_photo(demo->first, demo->second, photo_uuid);
  auto path = photos::lookup_photo_in_index(photo_uuid);
  if (!path) return fail(std::move(path.error()));
  return base::read_bounded(*path, base::FileKind::data);
}

std::string short_photo_id(const std::string& photo_uuid) {
  const std::string head = photo_uuid.substr(0, photo_uuid.find('/'));
  std::size_t end = 0;
  for (int n = 0; n < 8 && end < head.size(); ++n) {
    ++end;
    while (end < head.size() && (static_cast<unsigned char>(head[end]) & 0xC0) == 0x80) ++end;
  }
  return head.substr(0, end);
}

models::CheckResult caption_check(DaemonState& state, const CaptionCheckSteps& steps) {
  const auto start = std::chrono::steady_clock::now();
  auto config = config::load_config();
  const std::string model = config ? config->vlm_model : models::default_app_config().vlm_model;
  models::CheckResult r;
  r.model = model;
  auto done = [&](std::string message, bool skipped = false, std::optional<std::string> error = std::nullopt) {
    r.message = std::move(message);
    r.skipped = skipped;
    r.error = std::move(error);
    r.latency_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    return r;
  };
  std::string uuid;
  {
    auto slot = state.registry_index->blocking_read();
    index::RegistryIndex* index = slot->get();
    if (index == nullptr) return done("Registry index not yet ready \u2014 try again in a moment", true);
    auto latest = index::latest_photo_uuid(*index);
    if (!latest) return done("Could not query registry index", false, latest.error().display());
    if (!*latest)
      return done("No photos indexed yet \u2014 caption verification will run after the first index pass", true);
    uuid = **latest;
  }
  // A slow read (a photo still downloading) is left to finish on its own.
  auto reading = std::async(std::launch::async, [read = steps.read_photo, uuid] { return read(uuid); });
  if (reading.wait_for(steps.photo_limit) != std::future_status::ready) {
    std::thread([t = std::move(reading)]() mutable { t.wait(); }).detach();
    return done("Photo fetch timed out (likely iCloud download). Try again once the image is local.", true);
  }
  Result<std::string> bytes = fail("no result");
  try {
    bytes = reading.get();
  } catch (const std::exception& failure) {
    return done("PhotoKit task error", false, std::string(failure.what()));
  }
  if (!bytes)
    return done("Could not fetch photo bytes from PhotoKit", false, "photo " + uuid + ": " + bytes.error().display());
  if (bytes->empty()) return done("PhotoKit returned empty image");
  const std::string image = platform::base64_encode(*bytes);
  bytes->clear();
  integrations::ollama::OllamaClient client(steps.base_url);
  if (!client.is_available())
    return done("Ollama isn't running \u2014 start the daemon and retry, or enable photo captioning in Settings.",
                true);
  auto caption = client.generate_with_images(model, std::string(workers::kPhotoCaptionPrompt), {image});
  if (!caption) {
    const std::string text = caption.error().message();
    const std::string lower = base::ascii_lower(text);
    if (contains(text, "connection refused") || contains(text, "Failed to send request to Ollama") ||
        (contains(lower, "model") && contains(lower, "not found")))
      return done("Ollama not ready or model '" + model + "' not pulled yet", true, text);
    return done("Captioning failed", false, text);
  }
  r.text = std::string(base::trim(*caption));
  if (r.text->empty()) return done("Caption came back empty \u2014 the VLM model may not be loaded correctly");
  r.ok = true;
  return done("Captioning works (photo " + short_photo_id(uuid) + ")");
}

http::Reply handle_verify_caption(DaemonState& state) {
  CaptionCheckSteps steps;
  steps.base_url = integrations::ollama::ollama_base_url();
  models::CheckResult result = caption_check(state, steps);
  record_check_result("caption", result);
  return http::Reply::json(codec::to_json_text(result));
}

}  // namespace qm::daemon
