#include "core-lib/daemon/verify/photos_check.h"

#include <fmt/core.h>

#include <future>
#include <thread>

#include "codec/codec.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/integrations/agents/demo_identity.h"
#include "core-lib/integrations/download_counters.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/people_places.h"
#include "base/log.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kPhotosCheckLog = "quillmoor::daemon::verify";
constexpr std::size_t kRecentPhotos = 5;
constexpr auto kReadLimit = std::chrono::seconds(30);

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string collapse_words(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) {
      if (!out.empty()) out += ' ';
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

// The first `limit` characters (not bytes) of a UTF-8 text, followed by "…"
// when it was longer.
std::string cut_characters(const std::string& text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == limit) return text.substr(0, i) + "\u2026";
    ++count;
  }
  return text;
}

models::CheckResult outcome(bool ok, bool skipped, std::string key, std::string message) {
  models::CheckResult r;
  r.ok = ok;
  r.skipped = skipped;
  r.key = std::move(key);
  r.message = std::move(message);
  return r;
}

}  // namespace

std::optional<std::string> text_preview(std::string_view text, std::size_t limit) {
  std::string words = collapse_words(text);
  if (words.empty()) return std::nullopt;
  return cut_characters(words, limit);
}

models::CheckResult photos_check(const std::optional<PhotoIndexView>& index, const PhotosCheckSteps& steps) {
  if (!index)
    return outcome(false, true, "verify_photos_opening", "Still opening your library \u2014 try again in a moment");
  if (!index->recent) {
    auto r = outcome(false, false, "verify_photos_index_unreadable", "Could not read the photo index");
    r.error = index->recent.error().display();
    return r;
  }
  const std::vector<std::string>& recent = *index->recent;
  if (recent.empty()) {
    const photos::PhotoAccessState state = steps.access_state();
    if (state.kind == photos::PhotoAccessState::Kind::granted) {
      return outcome(true, false, "verify_photos_empty", "nothing there yet");
    }
    const bool not_asked = photos::photo_access_word(state) == "not_determined";
    auto r = not_asked ? outcome(false, false, "verify_photos_not_asked",
                                 "I haven't asked for your photos yet \u2014 the button above does it.")
                       : outcome(false, false, "verify_photos_denied",
                                 "Photos access hasn't been given \u2014 check Privacy & Security \u2192 Photos.");
    r.error = "photos_not_authorized";
    return r;
  }
  bool not_local = false;
  std::optional<std::string> last_reason;
  for (const std::string& uuid : recent) {
    auto read = steps.read_text(uuid);
    if (!read) {
      not_local = true;
      last_reason = "not_local: timed out reading it";
      continue;
    }
    if (!*read) {
      last_reason = read->error().display();
      continue;
    }
    if (const auto& reason = (*read)->error; reason && !reason->empty()) {
      last_reason = *reason;
      if (reason->starts_with("not_local")) not_local = true;
      continue;
    }
    const std::string text((*read)->text ? base::trim(*(*read)->text) : std::string_view());
    models::CheckResult r;
    if (!text.empty()) {
      r = outcome(true, false, "verify_photos_read_text",
                  fmt::format("Found {} photos and read the text off one of them.", index->count));
      r.text = text_preview(text, 120);
    } else {
      r = outcome(true, false, "verify_photos_read_no_text",
                  fmt::format("Found {} photos. Read one of the most recent \u2014 no text in it, which is fine.",
                              index->count));
    }
    r.params["count"] = std::to_string(index->count);
    return r;
  }
  const std::size_t tried = recent.size();
  models::CheckResult r =
      not_local
          ? outcome(false, true, "verify_photos_in_icloud",
                    fmt::format("Found {} photos, but the {} I tried are still in iCloud. I'll read them once "
                                "they're on this Mac.",
                                index->count, tried == 1 ? std::string("one") : std::to_string(tried)))
          : outcome(false, false, "verify_photos_unreadable",
                    fmt::format("Found {} photos, but couldn't read any of the {} most recent.", index->count, tried));
  r.error = last_reason;
  r.params["count"] = std::to_string(tried);
  r.params["found"] = std::to_string(index->count);
  return r;
}

void record_check_result(std::string_view step, const models::CheckResult& result) {
  if (result.key == "verify_browser_installing") {
    // Not a verdict: the screen asks again while the downloads go on.
    const std::uint64_t bytes = integrations::browser_download_bytes.load(std::memory_order_relaxed) +
                                integrations::node_download_bytes.load(std::memory_order_relaxed);
    log::info(kPhotosCheckLog, "verify {}: install still running ({} MB so far), the screen asks again ({} ms)", step,
              bytes / 1'000'000, result.latency_ms);
    return;
  }
  const std::string_view word = result.ok ? "passed" : result.skipped ? "skipped" : "failed";
  const std::string detail_source = result.error && !base::trim(*result.error).empty() ? *result.error : result.message;
  std::string detail = collapse_words(detail_source);
  detail = cut_characters(detail, 300);
  const std::string model = result.model.value_or("-");
  if (result.ok)
    log::info(kPhotosCheckLog, "verify {}: {} in {} ms (model {}): {}", step, word, result.latency_ms, model, detail);
  else
    log::warn(kPhotosCheckLog, "verify {}: {} after {} ms (model {}): {}", step, word, result.latency_ms, model,
              detail);
}

http::Reply handle_verify_photos(DaemonState& state) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<PhotoIndexView> view;
  {
    auto slot = state.registry_index->blocking_read();
    if (index::RegistryIndex* index = slot->get()) {
      PhotoIndexView v;
      v.count = index::count_library_photos(*index).value_or(0);
      v.recent = index::recent_photo_uuids(*index, kRecentPhotos);
      view = std::move(v);
    }
  }
  const auto demo = agents::load_active_identity();
  PhotosCheckSteps steps;
  steps.access_state = [&] { return photos::photo_access_state(demo.has_value()); };
  steps.read_text = [&](const std::string& uuid) -> std::optional<Result<photos::OcrOutcome>> {
    // The engine has a shorter limit of its own; this bound is the check's.
    auto task = std::async(std::launch::async, [uuid, demo] { return photos::read_photo_text(uuid, demo); });
    if (task.wait_for(kReadLimit) != std::future_status::ready) {
      std::thread([t = std::move(task)]() mutable { t.wait(); }).detach();
      return std::nullopt;
    }
    return task.get();
  };
  models::CheckResult result = photos_check(view, steps);
  result.latency_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  record_check_result("photos", result);
  return http::Reply::json(codec::to_json_text(result));
}

}  // namespace qm::daemon
