#include "core-lib/services/studios/favour_asks.h"

#include <algorithm>

#include <fmt/format.h>

#include "codec/yaml_codec.h"
#include "core-lib/services/registry_index/calendar.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/edition.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"
#include "decisions/question_reading.h"
#include "decisions/maps/map_facts.h"
#include "decisions/text_rules.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_ask_text(const fs::path& path) {
  auto text = base::read_bounded(path, base::FileKind::note);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

bool has_trimmed_line(const std::vector<std::string_view>& lines, std::string_view wanted) {
  return std::any_of(lines.begin(), lines.end(), [&](std::string_view l) { return base::trim(l) == wanted; });
}

// Every card file of every identity's questions folder, in path order.
std::vector<fs::path> question_cards(const fs::path& vault) {
  std::vector<fs::path> cards;
  for (const auto& [card, mtime] : qm::vault::snapshot_question_cards(vault / "Registry")) cards.push_back(card);
  return cards;
}

bool is_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

std::string plural_free_period_sentence(base::Edition edition, std::string_view period) {
  if (edition == base::Edition::Pennyrook)
    return fmt::format("The person has just confirmed that **{}** is accounted for", period);
  if (edition == base::Edition::Lurewell) {
    return fmt::format(
        "Work was done on the person's map in **{}**: the first scan, a refresh, research or drafts (it may be an "
        "empty map: somebody with only an idea has nobody on it yet)",
        period);
  }
  return fmt::format("The user has just marked **{}** closed", period);
}

// The edition whose favour asks a vault makes: a legacy folder names it; a
// current vault keeps both growth maps and money books, so a month of map
// work is asked about as the maps do, any other period as the money books.
base::Edition asking_edition(const fs::path& vault, std::string_view period, std::string_view today) {
  if (const auto edition = base::detect_vault_edition(vault)) return *edition;
  const auto months = map_activity_months(vault, today);
  if (std::find(months.begin(), months.end(), period) != months.end()) return base::Edition::Lurewell;
  return base::Edition::Pennyrook;
}

// A card of the growth round, not a favour ask, that still waits on the
// person: the map's work is not done.
bool has_open_growth_card(const fs::path& vault) {
  for (const fs::path& card : question_cards(vault)) {
    const auto text = read_ask_text(card);
    if (!text) continue;
    const auto lines = decisions::split_lines(*text);
    if (!has_trimmed_line(lines, "asked_by: dreamer:growth-round") &&
        !has_trimmed_line(lines, "asked_by: dreamer:map-scan")) {
      continue;
    }
    if (has_trimmed_line(lines, "kind: favour")) continue;
    const auto status = decisions::question_card_status(*text);
    if (status == "open") return true;
    if (status == "answered" && std::none_of(lines.begin(), lines.end(), [](std::string_view l) {
          return l.size() > 12 && l.starts_with("picked_up_at:");
        })) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string_view favour_ask_state_name(FavourAskState state) {
  switch (state) {
    case FavourAskState::ask:
      return "ask";
    case FavourAskState::silenced:
      return "silenced";
    case FavourAskState::closed_outside:
      return "closed_outside";
    case FavourAskState::already_asked:
      return "already_asked";
    case FavourAskState::run_live:
      return "run_live";
    case FavourAskState::not_closed:
      return "not_closed";
    case FavourAskState::not_fennick:
      return "not_fennick";
  }
  return "not_fennick";
}

fs::path asks_ledger_path(const fs::path& vault) { return vault / "Notes" / "bookkeeping" / "asks.md"; }

models::AskLedger read_ask_ledger(const fs::path& vault) {
  const auto text = read_ask_text(asks_ledger_path(vault));
  if (!text) return {};
  auto split = base::split_frontmatter(*text);
  if (!split) return {};
  auto ledger = codec::read_from_yaml<models::AskLedger>(split->frontmatter);
  return ledger ? std::move(*ledger) : models::AskLedger{};
}

std::string asks_ledger_body(const models::AskLedger& ledger) {
  // Written for the person and never read back: the newest ask first.
  std::string body =
      "# Favour asks\n\n"
      "Fennick.AI is free, so once your accountant is happy it asks you for a favour.\n"
      "This file is the whole record of that: what was asked, when, and what came\n"
      "of it. It is yours \u2014 delete it if you like.\n\n";
  if (ledger.silenced) {
    body += "**Switched off";
    if (ledger.silenced_at) body += " on " + ledger.silenced_at->substr(0, 10);
    body += ".** Fennick will not ask again.\n\n";
  }
  if (ledger.asks.empty()) return body + "Nothing asked yet.\n";
  for (auto it = ledger.asks.rbegin(); it != ledger.asks.rend(); ++it) {
    body += fmt::format("## {} \u00b7 asked {}\n\n", it->period, it->asked_at);
    if (it->what) body += fmt::format("{}\n\n", base::trim(*it->what));
    body += fmt::format("{}\n\n", it->outcome.value_or("No answer yet."));
  }
  return body;
}

Result<void> record_favour_ask(const fs::path& vault, std::string_view period, const std::optional<std::string>& what,
                               const std::optional<models::Facts>& facts, std::int64_t now_unix) {
  models::AskLedger ledger = read_ask_ledger(vault);
  auto entry = std::find_if(ledger.asks.begin(), ledger.asks.end(),
                            [&](const models::AskEntry& e) { return e.period == period; });
  if (entry == ledger.asks.end()) {
    ledger.asks.push_back({.period = std::string(period),
                           .asked_at = base::format_rfc3339({.seconds = now_unix}, "+00:00"),
                           .what = std::nullopt,
                           .outcome = std::nullopt,
                           .facts = std::nullopt});
    entry = std::prev(ledger.asks.end());
  }
  if (what) entry->what = what;
  if (facts) entry->facts = facts;
  auto yaml = codec::to_yaml_text(ledger);
  if (!yaml) return fail(yaml.error());
  const std::string body = asks_ledger_body(ledger);
  const fs::path path = asks_ledger_path(vault);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(fmt::format("could not make {}: {}", path.parent_path().string(), ec.message()));
  return base::write_file_atomically(path, base::compose_markdown(*yaml, body));
}

namespace {

// A favour-ask card of one of the rounds whose `asked_by` lines are given,
// still open (or answered, its answer not yet picked up).
bool is_open_favour_card(std::string_view text, std::initializer_list<std::string_view> asked_by) {
  const auto lines = decisions::split_lines(text);
  if (std::none_of(asked_by.begin(), asked_by.end(), [&](std::string_view a) { return has_trimmed_line(lines, a); })) {
    return false;
  }
  if (!has_trimmed_line(lines, "kind: favour")) return false;
  const auto status = decisions::question_card_status(text);
  if (status == "open") return true;
  if (status != "answered") return false;
  return std::none_of(lines.begin(), lines.end(), [](std::string_view l) { return l.starts_with("picked_up_at:"); });
}

}  // namespace

bool is_open_favour_ask(const fs::path& card) {
  const auto text = read_ask_text(card);
  return text && is_open_favour_card(*text, {"asked_by: dreamer:growth-round", "asked_by: dreamer:map-scan"});
}

std::int64_t count_round_card(std::int64_t count, const fs::path& card, std::string_view text) {
  const auto read = read_ask_text(card);
  if (!read) return count;
  if (read->find(text) != std::string::npos && read->find("kind: favour") == std::string::npos) return count + 1;
  return count;
}

std::int64_t count_round_cards(const fs::path& vault, std::string_view marker) {
  std::int64_t count = 0;
  for (const fs::path& card : question_cards(vault)) count = count_round_card(count, card, marker);
  return count;
}

std::vector<std::string> open_growth_round_asks(const fs::path& vault) {
  std::vector<std::string> open;
  for (const fs::path& card : question_cards(vault)) {
    if (is_open_favour_ask(card)) open.push_back(card.filename().string());
  }
  return open;
}

std::vector<std::string> open_money_round_asks(const fs::path& vault, std::string_view subject) {
  std::vector<std::string> open;
  for (const fs::path& card : question_cards(vault)) {
    const auto text = read_ask_text(card);
    if (!text || !is_open_favour_card(*text, {"asked_by: dreamer:money-round"})) continue;
    if (decisions::read_card_fields(*text).period == subject) open.push_back(card.filename().string());
  }
  return open;
}

bool money_period_accepted(std::string_view period, std::string_view accepted) {
  for (std::string_view line : decisions::split_lines(accepted)) {
    line = base::trim_start(line);
    if (!line.starts_with("- ")) continue;
    std::string_view rest = base::trim_start(line.substr(2));
    const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
    if (!word.empty() && word == period) return true;
  }
  return false;
}

std::optional<std::string> money_favour_ask_subject(const fs::path& vault) {
  const auto text = read_ask_text(vault / "Notes" / "money" / "accepted.md");
  if (!text) return std::nullopt;
  std::optional<std::string> latest;
  for (std::string_view line : decisions::split_lines(*text)) {
    line = base::trim_start(line);
    if (!line.starts_with("- ")) continue;
    std::string_view rest = base::trim_start(line.substr(2));
    const std::string word(rest.substr(0, rest.find_first_of(" \t")));
    if (!word.empty() && (!latest || word > *latest)) latest = word;
  }
  if (!latest) return std::nullopt;
  const auto ledger = read_ask_ledger(vault);
  for (const auto& e : ledger.asks) {
    if (e.period == *latest) return std::nullopt;
  }
  return latest;
}

std::vector<std::string> map_activity_months(const fs::path& vault, std::string_view today) {
  std::vector<std::string> months;
  auto add = [&](std::string_view date) {
    if (is_date(date) && date <= today) months.emplace_back(date.substr(0, 7));
  };
  std::error_code ec;
  for (fs::directory_iterator it(vault / "Notes" / "lurewell" / "maps", ec), end; !ec && it != end; it.increment(ec)) {
    const auto map = read_ask_text(it->path() / "map.md");
    if (!map) continue;
    const auto first_scan = decisions::maps::first_scan_done_on(*map);
    if (!first_scan) continue;
    std::string candidate = first_scan->substr(0, 10);
    const auto lines = decisions::split_lines(*map);
    if (!lines.empty() && base::trim(lines[0]) == "---") {
      for (std::size_t i = 1; i < lines.size() && base::trim(lines[i]) != "---"; ++i) {
        if (!lines[i].starts_with("last_scan:")) continue;
        std::string_view value = base::trim(lines[i].substr(10));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
          value = value.substr(1, value.size() - 2);
        }
        if (value.size() >= 7 && is_date(std::string(value.substr(0, 7)) + "-01")) {
          candidate = std::string(value.substr(0, 7)) + "-01";
        }
        break;
      }
    }
    add(candidate);
    std::error_code pe;
    for (fs::directory_iterator p(it->path() / "parties", pe), pend; !pe && p != pend; p.increment(pe)) {
      const auto party = read_ask_text(p->path());
      if (!party) continue;
      for (std::string_view line : decisions::split_lines(*party)) {
        constexpr std::string_view kSep = " \u00b7 ";
        if (line.starts_with("- ") && line.size() >= 12 + kSep.size() && line.substr(12, kSep.size()) == kSep) {
          add(line.substr(2, 10));
        }
      }
    }
    for (const char* folder : {"drafts", "campaigns"}) {
      std::error_code de;
      for (fs::directory_iterator d(it->path() / folder, de), dend; !de && d != dend; d.increment(de)) {
        const std::string name = d->path().filename().string();
        if (name.size() >= 10) add(std::string_view(name).substr(0, 10));
      }
    }
  }
  std::sort(months.begin(), months.end());
  months.erase(std::unique(months.begin(), months.end()), months.end());
  return months;
}

std::optional<std::string> map_favour_ask_subject(const fs::path& vault, std::string_view today) {
  const auto months = map_activity_months(vault, today);
  if (months.empty()) return std::nullopt;
  const auto ledger = read_ask_ledger(vault);
  for (const auto& e : ledger.asks) {
    if (e.period == months.back()) return std::nullopt;
  }
  return months.back();
}

FavourAskState favour_ask_state(const models::AppConfig& config, const fs::path& vault, std::string_view period,
                                const std::function<bool()>& round_live, std::string_view today) {
  const base::Edition edition = asking_edition(vault, period, today);
  if (edition != base::Edition::Pennyrook && edition != base::Edition::Lurewell &&
      edition != base::Edition::FennickAi) {
    return FavourAskState::not_fennick;
  }
  if (config.fennick_asks.silenced) return FavourAskState::silenced;
  const auto ledger = read_ask_ledger(vault);
  if (ledger.silenced) return FavourAskState::silenced;
  for (const auto& e : ledger.asks) {
    if (e.period == period) return FavourAskState::already_asked;
  }
  auto closed = [&] { return round_live() ? FavourAskState::run_live : FavourAskState::ask; };
  if (edition == base::Edition::Lurewell) {
    const auto months = map_activity_months(vault, today);
    if (std::find(months.begin(), months.end(), period) == months.end()) return FavourAskState::not_closed;
    if (has_open_growth_card(vault)) return FavourAskState::not_closed;
    return closed();
  }
  if (edition == base::Edition::Pennyrook) {
    const auto accepted = read_ask_text(vault / "Notes" / "money" / "accepted.md");
    if (!accepted || !money_period_accepted(period, *accepted)) return FavourAskState::not_closed;
    return closed();
  }
  // The period-close runs of the bookkeeping edition are not kept by this
  // build: a period is never seen closed there.
  return FavourAskState::not_closed;
}

models::Facts money_round_facts(const fs::path& vault, std::string_view period) {
  models::Facts facts;
  facts.questions_asked = count_round_cards(vault, "asked_by: dreamer:money-round");
  if (const auto rows = read_ask_text(vault / "Notes" / "money" / "rows" / (std::string(period) + ".md"))) {
    std::int64_t lines = 0;
    for (std::string_view line : decisions::split_lines(*rows)) {
      if (line.size() > 1 && line.starts_with("| ")) ++lines;
    }
    facts.transactions = std::max<std::int64_t>(lines - 1, 0);
  }
  return facts;
}

models::Facts growth_round_facts(const fs::path& vault) {
  models::Facts facts;
  std::error_code ec;
  for (fs::directory_iterator it(vault / "Notes" / "lurewell" / "maps", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code pe;
    for (fs::directory_iterator p(it->path() / "parties", pe), pend; !pe && p != pend; p.increment(pe)) {
      if (p->path().extension() == ".md") ++facts.transactions;
    }
  }
  facts.questions_asked = count_round_cards(vault, "asked_by: dreamer:growth-round") +
                          count_round_cards(vault, "asked_by: dreamer:map-scan");
  return facts;
}

std::string favour_ask_facts_brief(const fs::path& vault, std::string_view period) {
  const auto ledger = read_ask_ledger(vault);
  const auto entry = std::find_if(ledger.asks.begin(), ledger.asks.end(),
                                  [&](const models::AskEntry& e) { return e.period == period; });
  const base::Edition edition =
      asking_edition(vault, period, index::local_date_text(static_cast<std::int64_t>(std::time(nullptr))));
  std::string out = "## This close\n\n" + plural_free_period_sentence(edition, period) +
                    ". These are the only figures you may use. They are what the app is showing them on screen right "
                    "now, so a number of yours that disagrees is a number that makes the app look like it is "
                    "lying.\n\n";
  if (entry != ledger.asks.end() && entry->facts) {
    const models::Facts& f = *entry->facts;
    std::vector<std::string> lines;
    if (edition == base::Edition::Lurewell) {
      lines = {fmt::format("- People and organisations on the map: {}", f.transactions),
               fmt::format("- Times the scan stopped and asked them: {}", f.questions_asked),
               "- Duration: unknown (do not guess, and do not mention a duration)"};
    } else {
      lines = {"- Days from first activity to close: " +
                   (f.days ? std::to_string(*f.days) : "unknown (do not guess, and do not mention a duration)"),
               fmt::format("- Times it stopped and asked you: {}", f.questions_asked),
               fmt::format("- Transactions in the ledger: {}", f.transactions),
               fmt::format("- Rows whose evidence came off the camera roll: {}", f.found_in_photos),
               fmt::format("- Rows that went over with no supporting document: {}", f.missing_evidence),
               fmt::format("- Candidates you were shown and dropped: {}", f.dropped_candidates),
               std::string("- Has answered from their phone: ") +
                   (f.used_the_phone == true ? "yes \u2014 a spoken answer has arrived from a device"
                                             : "unknown (NOT a no \u2014 never tell them they have no companion)")};
    }
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    out += "\n\n";
  } else {
    out += "*(No fact block was recorded. Do not invent one \u2014 describe the close without figures.)*\n\n";
  }
  std::vector<const models::AskEntry*> earlier;
  for (const auto& e : ledger.asks) {
    if (e.period != period) earlier.push_back(&e);
  }
  if (earlier.empty()) return out + "You have never asked this person for anything before.\n";
  out += "## Already asked \u2014 do not repeat any of these\n\n";
  const std::size_t from = earlier.size() > 6 ? earlier.size() - 6 : 0;
  for (std::size_t i = earlier.size(); i-- > from;) {
    out += fmt::format("- **{}**: {} \u2014 {}\n", earlier[i]->period, earlier[i]->what.value_or("(not recorded)"),
                       earlier[i]->outcome.value_or("no answer"));
  }
  return out;
}

}  // namespace qm::services
