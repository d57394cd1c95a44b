#include "core-lib/services/round_permissions/card_pass.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "codec/codec.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/card_outcomes.h"
#include "core-lib/services/granting_cards.h"
#include "core-lib/services/round_permissions/agent_settings.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/round_places.h"
#include "base/text.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"
#include "decisions/permission_card.h"
#include "decisions/question_card.h"
#include "decisions/question_reading.h"
#include "decisions/round_permission.h"
#include "decisions/rule_reading.h"
#include "platform/files.h"

namespace qm::services::round_permissions {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kNotNowSeconds = 12 * 60 * 60;

std::vector<json::Value> json_lines(std::string_view text) {
  std::vector<json::Value> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = base::trim(line);
    if (line.empty()) continue;
    if (auto value = codec::read_from_text<json::Value>(line)) out.push_back(std::move(*value));
  }
  return out;
}

// A refused-requests log and who wrote it: a round's own, or one of the
// older places (named for the log lines).
struct RefusedLog {
  fs::path path;
  std::string round;
  std::optional<fs::path> round_folder;
};

std::vector<RefusedLog> refused_logs(const fs::path& vault) {
  std::vector<RefusedLog> out = {{legacy_refused_log_path(vault), "(an older hook)", std::nullopt},
                                 {refused_log_path(vault), "(a hook outside a round)", std::nullopt}};
  for (const base::RoundFolder& own : base::round_folders(hook_drop_folder(vault)))
    out.push_back({own.folder / kRefusedLogFileName, own.round, own.folder});
  return out;
}

// The log's lines, taken away from it: hooks that run meanwhile start a new
// log. What a round left in the log's place is read as data: never through
// a link, never waiting on a FIFO, at most kRefusedLogMostBytes.
std::optional<std::vector<json::Value>> take_refused_log(const RefusedLog& log) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(log.path, ec))) {
    if (log.round_folder) base::remove_round_folder_when_done(*log.round_folder);
    return std::nullopt;
  }
  fs::path taken = log.path;
  taken.replace_extension("taking-" + std::to_string(::getpid()));
  fs::rename(log.path, taken, ec);
  if (ec) return std::nullopt;
  auto text = base::read_round_control_file(taken, log.round, kRefusedLogMostBytes);
  fs::remove(taken, ec);
  return json_lines(text ? *text : std::string());
}

bool put_off(const Ledger& ledger, const std::string& slug) {
  const auto stamp = ledger.not_now.find(slug);
  if (stamp == ledger.not_now.end()) return false;
  const auto at = base::parse_rfc3339(stamp->second);
  if (!at) return false;
  const auto now = base::UtcTime::from(std::chrono::system_clock::now());
  return now.seconds - at->seconds < kNotNowSeconds;
}

// An open card the daemon keeps the record of; an open card without one (a
// card raised before records were kept, or one a round wrote) is raised
// again, with its record.
bool card_is_open(const fs::path& vault, const fs::path& card, const std::string& slug) {
  auto text = base::read_bounded(card, base::FileKind::note);
  return text && decisions::question_card_is_open(*text) && granting_card_record(vault, slug);
}

std::string card_text(const std::string& slug, const std::string& what, const std::vector<std::string>& rules,
                      const std::optional<std::string>& why, const std::optional<RefusingRound>& round,
                      const decisions::TextLocale& locale, bool tag_books, const std::string& now) {
  decisions::QuestionCard card;
  card.slug = slug;
  card.question = decisions::permission_card_question(why, locale);
  card.status = "open";
  card.asked_by = round && round->cadence ? "dreamer:" + *round->cadence : "app";
  card.asked_at = now;
  const bool studio = round && round->cadence == "studio";
  if (round) card.period = round->period;
  card.kind = "judgment";
  if (round && round->slug && !studio && tag_books) card.books = round->slug;
  const auto labels = decisions::permission_answer_labels(locale);
  if (auto actions =
          decisions::validate_suggested_actions({{labels.allow, {}}, {labels.not_now, {}}, {labels.never, {}}})) {
    card.suggested_actions = std::move(*actions);
  }
  card.urgency = "low";
  card.note = decisions::permission_card_note(what, rules, locale);
  std::string text = decisions::render_question_markdown(card);
  std::vector<decisions::FieldUpdate> fields{{"round_permission", decisions::yaml_quote(decisions::join_rules(rules))}};
  if (studio && round->slug) fields.emplace_back("studio", *round->slug);
  if (auto marked = decisions::set_frontmatter_fields(text, fields)) text = std::move(*marked);
  return text;
}

// Keeps the card's record, then writes the card; false (logged) when either
// fails. The record comes first: what the person is shown, and what an
// answer grants, is the record's; a card without one grants nothing.
bool write_card_with_record(const fs::path& vault, const fs::path& card_path, const std::string& text,
                            const AskedFor& asked) {
  // What settled a card of this slug before belongs to that card: a card
  // raised anew starts without its receipt or its outcome.
  const std::string slug = card_path.stem().string();
  forget_answer_receipt(vault, slug);
  forget_card_outcome(vault, slug);
  if (auto kept = keep_granting_card(vault, card_path, text, asked); !kept) {
    log::warn(kLogTarget, "round permissions: could not write {}: {}", base::display_path(card_path),
              kept.error().display());
    return false;
  }
  auto card = decisions::update_card_file(
      card_path, [&](std::optional<std::string_view>) -> Result<std::optional<std::string>> { return text; });
  if (!card) {
    log::warn(kLogTarget, "round permissions: could not write {}: {}", base::display_path(card_path),
              card.error().display());
    return false;
  }
  return true;
}

// Whether the rules offered for `request` read on a card as they will be
// matched; false (logged, naming the round that asked) when a rule holds a
// character that does not show as it matches, or a rule the agent
// suggested does not cover what was refused.
bool rules_read_as_matched(const std::vector<std::string>& rules, const decisions::RefusedRequest& request,
                           const decisions::PermissionVault& vault, const std::string& what, const std::string& asker) {
  for (const std::string& rule : rules) {
    if (const auto hidden = decisions::hidden_rule_character(rule)) {
      log::warn(kLogTarget,
                "round permissions: {} was refused {}; no card, as the rule {} holds U+{:04X}, which does not show "
                "as it is matched",
                asker, what, log::quoted(rule), static_cast<std::uint32_t>(*hidden));
      return false;
    }
    if (!request.permission_suggestions.empty() && !decisions::rule_covers_request(rule, request, vault)) {
      log::warn(kLogTarget,
                "round permissions: {} was refused {}; no card, as its suggested rule {} does not cover what was "
                "refused",
                asker, what, log::quoted(rule));
      return false;
    }
  }
  return true;
}

}  // namespace

std::size_t raise_unrecorded_round_permission_cards(const fs::path& vault, const fs::path& questions,
                                                    const decisions::TextLocale& locale) {
  auto turn = lock_round_permissions(vault);
  if (!turn) return 0;
  auto ledger = load_round_permission_ledger(vault);
  if (!ledger) return 0;
  std::size_t written = 0;
  for (const Entry& entry : ledger->asked) {
    if (granting_card_record(vault, entry.card) || put_off(*ledger, entry.card)) continue;
    if (entry.card != decisions::permission_card_slug(entry.rules)) continue;
    const std::string text =
        card_text(entry.card, entry.what, entry.rules, std::nullopt, std::nullopt, locale, false, entry.asked_at);
    if (!write_card_with_record(vault, questions / (entry.card + ".md"), text,
                                AskedFor{entry.what, entry.round, std::nullopt}))
      continue;
    log::info(kLogTarget,
              "round permissions: asked again about {} ({}): its card was raised before the daemon kept "
              "a record of it",
              decisions::join_rules(entry.rules), entry.card);
    ++written;
  }
  return written;
}

std::size_t raise_round_permission_cards(const fs::path& vault, const fs::path& questions,
                                         const decisions::TextLocale& locale, bool tag_books,
                                         const RoundLookup& round_of) {
  if (!refused_requests_waiting(vault)) return 0;

  auto turn = lock_round_permissions(vault);
  if (!turn) {
    log::warn(kLogTarget, "round permissions: {}; the refused requests stay in the log", turn.error().display());
    return 0;
  }
  // Read before the log is taken: an unreadable ledger leaves every refusal
  // in the log for a later pass.
  auto ledger = load_round_permission_ledger(vault);
  const std::vector<RefusedLog> logs = refused_logs(vault);
  if (!ledger) {
    std::size_t kept = 0;
    for (const RefusedLog& log : logs)
      if (auto text = platform::read_regular_file_not_through_link(log.path, kRefusedLogMostBytes))
        kept += json_lines(*text).size();
    log::warn(kLogTarget, "round permissions: {}; {} refusal(s) not asked about yet, kept in the log",
              ledger.error().display(), kept);
    return 0;
  }
  // Each line with the round whose own folder held it, when one did.
  std::vector<std::pair<json::Value, std::optional<std::string>>> lines;
  for (const RefusedLog& log : logs)
    if (auto taken = take_refused_log(log))
      for (json::Value& line : *taken)
        lines.emplace_back(std::move(line), log.round_folder ? std::optional(log.round) : std::nullopt);
  if (lines.empty()) return 0;
  const json::Value settings = read_agent_local_settings(vault).value_or(json::Value::object());
  const decisions::PermissionVault judged_in = permission_vault(vault);

  std::size_t written = 0;
  for (const auto& [line, from_round] : lines) {
    const auto request = decisions::parse_refused_request(line);
    if (!request) continue;
    const std::string what = decisions::request_what(*request);
    std::optional<RefusingRound> round;
    if (const json::Value* session = line.find("session_id"); session && session->is_string() && round_of) {
      round = round_of(session->as_string());
    }
    // A round's line speaks only for that round: the session id in it is
    // the round's to write.
    if (round && from_round && round->session != *from_round) round.reset();
    const auto rules = decisions::rules_to_offer(*request);
    if (!rules || rules->empty()) {
      log::info(kLogTarget, "round permissions: refused {}; no rule narrow enough to offer", what);
      continue;
    }
    if (const auto verdict = decisions::evaluate_permission_request(*rules, *request, judged_in);
        verdict != decisions::PermissionVerdict::fine) {
      log::info(kLogTarget, "round permissions: refused {}; not offered on a card because {}", what,
                decisions::permission_verdict_reason(verdict));
      continue;
    }
    const std::string asker = round ? "the round " + round->session : std::string("a round not known by name");
    if (!rules_read_as_matched(*rules, *request, judged_in, what, asker)) continue;
    const std::string joined = decisions::join_rules(*rules);
    const std::string slug = decisions::permission_card_slug(*rules);
    if (std::any_of(ledger->never.begin(), ledger->never.end(),
                    [&](const Entry& e) { return decisions::join_rules(e.rules) == joined; })) {
      log::info(kLogTarget, "round permissions: refused {}; the person said never", what);
      continue;
    }
    if (decisions::settings_allow_all(settings, *rules)) continue;
    const fs::path card_path = questions / (slug + ".md");
    if (card_is_open(vault, card_path, slug)) continue;
    if (put_off(*ledger, slug)) continue;

    const std::string now = utc_now_text();
    const auto description = decisions::request_description(*request);
    const std::string text = card_text(slug, what, *rules, description, round, locale, tag_books, now);
    const AskedFor asked{what, round ? std::optional(round->session) : std::nullopt, description};
    if (!write_card_with_record(vault, card_path, text, asked)) continue;
    log::info(kLogTarget, "round permissions: asked about {} ({}) after {} was refused", joined, slug, what);
    remove_entries(ledger->asked, slug);
    ledger->asked.push_back(Entry{
        slug, *rules, what, request->tool_name, now, round ? std::optional(round->session) : std::nullopt, {}, {}, {}});
    ledger->not_now.erase(slug);
    ++written;
  }
  if (written > 0) {
    if (auto saved = save_round_permission_ledger(vault, *ledger); !saved) {
      log::warn(kLogTarget, "round permissions: could not save the ledger: {}", saved.error().display());
    }
  }
  return written;
}

}  // namespace qm::services::round_permissions
