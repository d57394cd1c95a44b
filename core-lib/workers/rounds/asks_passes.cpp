#include "core-lib/workers/rounds/asks_passes.h"

#include <fmt/format.h>

#include "core-lib/services/period_close/book_sets.h"
#include "core-lib/services/studios/favour_asks.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "decisions/card_fields.h"
#include "decisions/money_paths.h"

namespace qm::workers::rounds {

namespace fs = std::filesystem;

namespace {

enum class AskKind { map, money };

void favour_ask(const PassContext& c, AskKind kind) {
  const std::string_view word = kind == AskKind::map ? "Map" : "Money";
  const std::string today = day_text(local_time_of(c.clock.system()).days);
  const auto subject = kind == AskKind::map ? services::map_favour_ask_subject(c.vault, today)
                                            : services::money_favour_ask_subject(c.vault);
  if (!subject) return;
  const auto config = c.load_config();
  if (!config) return;
  const auto round_live = [&] {
    auto listed = c.list_sessions();
    return !listed || !listed->empty();
  };
  const auto state = services::favour_ask_state(*config, c.vault, *subject, round_live, today);
  const std::string name(services::favour_ask_state_name(state));
  {
    SchedulerMemory& m = *c.memory;
    std::lock_guard lock(m.favour_mutex);
    if (m.favour_line != std::pair{*subject, name}) {
      log::info(kCronLog, "{} favour ask for {}: {}", word, *subject, name);
      m.favour_line = std::pair{*subject, name};
    }
  }
  if (state != services::FavourAskState::ask) return;
  const models::Facts facts =
      kind == AskKind::map ? services::growth_round_facts(c.vault) : services::money_round_facts(c.vault, *subject);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(c.clock.system().time_since_epoch()).count();
  if (auto recorded = services::record_favour_ask(c.vault, *subject, std::nullopt, facts, now); !recorded) {
    log::warn(kCronLog, "{} favour ask for {}: could not record it: {}", word, *subject, recorded.error().message());
    return;
  }
  // An ask card that still waits on the person already asks the favour: a
  // second round would ask it twice.
  const auto open = kind == AskKind::map ? services::open_growth_round_asks(c.vault)
                                         : services::open_money_round_asks(c.vault, *subject);
  if (!open.empty()) {
    log::info(kCronLog, "{} favour ask for {}: an ask card is already open ({})", word, *subject,
              fmt::join(open, ", "));
    return;
  }
  auto started = start_round(
      c, {.cadence = "after-close", .note = services::favour_ask_facts_brief(c.vault, *subject), .period = *subject});
  if (!started) {
    log::warn(kCronLog, "{} favour ask for {}: could not spawn the session: {}", word, *subject,
              started.error().message());
  }
}

bool open_ask_waits(const PassContext& c) {
  std::vector<std::optional<std::string>> sets = {std::nullopt};
  for (auto& set : services::list_book_sets(c.vault, services::BooksKind::money)) sets.push_back(set.slug);
  const auto now = c.clock.system();
  for (const auto& set : sets) {
    const fs::path folder = decisions::money_path(c.vault, set ? std::optional<std::string_view>(*set) : std::nullopt,
                                                  decisions::MoneyEntry::asks);
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".md") entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      auto text = base::read_bounded(entry, base::FileKind::note);
      if (text && ask_is_open_and_stale(*text, now)) return true;
    }
  }
  return false;
}

}  // namespace

bool ask_is_open_and_stale(std::string_view text, std::chrono::system_clock::time_point now) {
  const decisions::CardFields card = decisions::read_card_fields(text);
  if (card.status != "open") return false;
  const auto& asked_at = card.asked_at;
  if (!asked_at) return false;
  const auto asked = base::parse_rfc3339(*asked_at);
  if (!asked) return false;
  const auto now_seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return now_seconds - asked->seconds > 60;
}

void map_favour_ask_pass(const PassContext& c) { favour_ask(c, AskKind::map); }

void money_asks_pass(const PassContext& c) {
  favour_ask(c, AskKind::money);
  if (!open_ask_waits(c)) return;
  if (live_round_of_cadence(c, "money-round")) return;
  if (!c.memory->open_ask_start.pass(c.clock.steady(), std::chrono::seconds(300))) return;
  log::info(kCronLog, "An ask in a set's asks/ is still open with no round running \u2014 starting one");
  if (auto started = start_round(c, {.cadence = "money-round"}); !started) {
    log::warn(kCronLog, "Could not start a round for an open ask: {}", started.error().message());
  }
}

}  // namespace qm::workers::rounds
