#include "desktop-app/setup/first_verdicts.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace qm::desktop {

RelativeAge relative_age_of(std::int64_t secs) {
  const std::int64_t b = secs > 0 ? secs : 0;
  struct Step {
    std::int64_t up_to;
    std::string_view unit;
    std::int64_t per;
  };
  static constexpr Step kSteps[] = {
      {59, "second", 1},        {3'599, "minute", 60},        {86'399, "hour", 3'600},
      {604'799, "day", 86'400}, {2'629'745, "week", 604'800}, {31'556'951, "month", 2'629'746},
  };
  for (const Step& step : kSteps) {
    if (secs <= step.up_to) return {b / step.per, step.unit};
  }
  return {b / 31'556'952, "year"};
}

ClipWait clip_wait_of(std::string_view status, std::uint64_t elapsed_secs, bool transcript_present) {
  if (transcript_present) return {"show", std::nullopt};
  const std::string trimmed(base::trim(status));
  if (trimmed == "done") return {"stop", "I didn't catch any words in that. The clip is kept."};
  if (trimmed == "failed") return {"stop", "I could not read that one back. The clip is kept."};
  if (trimmed == "cancelled") return {"stop", "That transcription was cancelled. The clip is kept."};
  if (trimmed == "pending" || trimmed == "processing") {
    if (elapsed_secs > 2'700) {
      return {"stop", "It is still filed and still queued, but I have stopped watching. The clip is kept."};
    }
    if (elapsed_secs >= 40) return {"keep", "Reading it back — on this machine that can take a few minutes."};
    return {"keep", "Reading it back…"};
  }
  return {"stop", "The transcript came back in a state I don't recognise (" +
                      (trimmed.empty() ? std::string("no status") : trimmed) + "). The clip is kept."};
}

std::optional<std::string> voice_model_stall_line(const std::vector<std::uint64_t>& samples) {
  if (samples.size() < 4) return std::nullopt;
  const std::uint64_t last = samples.back();
  if (last == 0 || !std::all_of(samples.end() - 4, samples.end(), [last](std::uint64_t s) { return s == last; })) {
    return std::nullopt;
  }
  char gb[32];
  std::snprintf(gb, sizeof gb, "%.1f", static_cast<double>(last) / 1e9);
  return "The voice model download has stopped at " + std::string(gb) +
         " GB and is not moving. Reach for the microphone again to pick it up where it left off.";
}

std::optional<std::int64_t> year_next_of(const std::vector<std::int64_t>& years, std::optional<std::int64_t> current) {
  if (years.size() < 2) return current;
  if (!current) return years.front();
  auto it = std::ranges::find(years, *current);
  if (it == years.end()) return years.front();
  if (it + 1 == years.end()) return std::nullopt;
  return *(it + 1);
}

}  // namespace qm::desktop
