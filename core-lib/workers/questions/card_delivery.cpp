#include "core-lib/workers/questions/card_delivery.h"

#include <fmt/core.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "codec/yaml_value.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/live_session_notes.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/transcripts.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/round_permissions/answers.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"
#include "decisions/something_off.h"

namespace qm::workers::questions {

namespace fs = std::filesystem;
using codec::yaml::Value;

namespace {

constexpr std::int64_t kDeliveryLimitSeconds = 1860;
constexpr std::int64_t kAnswerAgeLimitSeconds = 7 * 24 * 60 * 60;
constexpr std::size_t kQuestionChars = 140;

std::optional<std::string> read_card(const fs::path& card) {
  auto text = base::read_bounded(card, base::FileKind::note);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The front matter as YAML; none without one or when it does not parse.
std::optional<Value> card_mapping(std::string_view text) {
  auto split = base::split_frontmatter(text);
  if (!split) return std::nullopt;
  auto mapping = codec::yaml::read_mapping(split->frontmatter);
  if (!mapping || mapping->kind != Value::Kind::Mapping) return std::nullopt;
  return std::move(*mapping);
}

// A field's text, read through tags; empty when absent or not a text.
std::string yaml_string_field(const Value& mapping, std::string_view key) {
  const Value* v = mapping.find(key);
  while (v != nullptr && v->kind == Value::Kind::Tagged) v = v->items.empty() ? nullptr : &v->items.front();
  if (v == nullptr || v->kind != Value::Kind::String) return {};
  return v->text;
}

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::mutex& failed_lock() {
  static std::mutex lock;
  return lock;
}
std::vector<fs::path>& failed_list() {
  static std::vector<fs::path> list;
  return list;
}

std::string set_aside_message(std::string_view question, std::string_view reason) {
  std::string why = reason.empty() ? std::string() : fmt::format(" Their reason: \"{}\".", reason);
  return fmt::format(
      "[Question set aside by the user] You asked: \"{}\" \u2014 they marked it not relevant to them.{} Do not ask it "
      "again, or anything like it. Continue the workflow without it (update the live UI as you go).",
      question, why);
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

}  // namespace

std::string utc_seconds_text(std::chrono::system_clock::time_point at) {
  return base::format_rfc3339(base::UtcTime{.seconds = unix_seconds(at), .nanos = 0});
}

DeliveryEffects default_delivery_effects() {
  DeliveryEffects e;
  e.list_round_sessions = [] { return agents::tmux_session_host()->list_round_sessions(); };
  e.send_text = [](std::string_view session, std::string_view text) -> Result<void> {
    // Notes and answers are never typed into panes at once.
    std::lock_guard turn(agents::live_session_note_lock());
    const agents::SendOutcome sent = agents::tmux_session_host()->send_text(session, text);
    if (const auto* failed = std::get_if<agents::Failed>(&sent)) return fail(failed->error);
    if (const auto* held = std::get_if<agents::Held>(&sent)) return fail(Error(held->reason));
    return {};
  };
  e.now = [] { return std::chrono::system_clock::now(); };
  e.was_told = [](std::string_view session, std::string_view text) {
    return agents::transcript_holds_message(session, agents::text_as_typed(text));
  };
  e.started_with = [](std::string_view session, std::string_view text) {
    return agents::transcript_holds_message_within(session, kRevivePromptHead, agents::text_as_typed(text));
  };
  e.settle = [] { std::this_thread::sleep_for(std::chrono::seconds(2)); };
  e.clear_input = [](std::string_view session) {
    std::lock_guard turn(agents::live_session_note_lock());
    agents::press_session_key(session, "C-u");
  };
  return e;
}

std::optional<std::string> card_round_slug(std::string_view cadence, const std::optional<std::string>& studio,
                                           const std::optional<std::string>& workstream,
                                           const std::optional<std::string>& books) {
  const auto exact = [](const std::optional<std::string>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    auto slug = agents::parse_slug(*v);
    if (!slug || *slug != *v) return std::nullopt;
    return slug;
  };
  if (cadence == "workstream") return exact(workstream);
  if (cadence == "studio") return exact(studio);
  if (!books) return std::nullopt;
  return agents::parse_slug(*books);
}

std::optional<fs::path> vault_of_card(const fs::path& card) {
  for (fs::path at = card; !at.empty(); at = at.parent_path()) {
    if (at.filename() == "Registry") {
      const fs::path vault = at.parent_path();
      if (vault.empty() || vault == at) return std::nullopt;
      return vault;
    }
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

bool answered_by_the_person(const fs::path& card, std::string_view card_text) {
  const auto vault = vault_of_card(card);
  if (!vault || !services::answer_was_the_persons(*vault, card_text)) return false;
  // The receipt was checked against the answer's first line; the round is
  // told what YAML reads, which may run on over more lines. Re-quoted as the
  // card writer writes it, YAML's reading must give that line back.
  const auto mapping = card_mapping(card_text);
  if (!mapping) return false;
  const std::string requoted =
      "---\nanswer: " + decisions::yaml_quote(yaml_string_field(*mapping, "answer")) + "\n---\n";
  return decisions::frontmatter_field(requoted, "answer") == decisions::read_card_fields(card_text).answer;
}

std::optional<std::pair<std::string, decisions::PermissionAnswer>> apply_permission_card_answer(const fs::path& card) {
  const auto vault = vault_of_card(card);
  if (!vault) return std::nullopt;
  return services::round_permissions::round_permission_answer_message(*vault, card);
}

std::optional<std::string> card_answer_message(const fs::path& card) {
  const auto text = read_card(card);
  if (!text) return std::nullopt;
  const auto mapping = card_mapping(*text);
  if (!mapping) return std::nullopt;
  if (decisions::read_card_fields(*text).status != "answered" || yaml_string_field(*mapping, "answer").empty())
    return std::nullopt;
  // Read again as it is typed: an answer written over the person's since it
  // was checked reaches no round.
  if (!answered_by_the_person(card, *text)) return std::nullopt;
  if (decisions::read_card_fields(*text).round_permission) {
    if (auto permission = apply_permission_card_answer(card)) return std::move(permission->first);
  }
  if (auto off = decisions::something_off_note(*text, false)) return off;
  return vault::answer_delivery_message(*mapping);
}

std::optional<std::string> revive_prompt(const std::vector<fs::path>& cards) {
  std::vector<std::string> messages;
  for (const fs::path& card : cards)
    if (auto m = card_answer_message(card)) messages.push_back(std::move(*m));
  if (messages.empty()) return std::nullopt;
  std::string out(kRevivePromptHead);
  for (const std::string& m : messages) out += "\n\n" + m;
  return out;
}

Result<void> set_card_fields(const fs::path& card, const std::vector<std::pair<std::string, std::string>>& fields) {
  bool unreadable = false;
  auto written =
      decisions::update_card_file(card, [&](std::optional<std::string_view> now) -> Result<std::optional<std::string>> {
        if (!now) {
          unreadable = true;
          return std::nullopt;
        }
        return decisions::set_frontmatter_fields(*now, fields);
      });
  if (unreadable) return fail(fmt::format("{} is gone", card.string()));
  if (!written) log::warn(kWatcherLog, "Could not update {}: {}", card.string(), written.error().display());
  return {};
}

void stamp_picked_up(const fs::path& card, const std::optional<std::string>& session,
                     std::chrono::system_clock::time_point now, bool typed) {
  const std::string at = utc_seconds_text(now);
  auto written = decisions::update_card_file(
      card, [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        if (!text || !decisions::split_card_frontmatter(*text)) return std::nullopt;
        std::vector<std::pair<std::string, std::string>> fields;
        // The first pick-up is the one that counts.
        if (!decisions::read_card_fields(*text).picked_up_at) fields.emplace_back("picked_up_at", "\"" + at + "\"");
        if (session) {
          if (typed) fields.emplace_back("picked_up_by", decisions::yaml_quote(*session));
          for (auto& f : vault::question_card_taken_fields(*session)) fields.push_back(std::move(f));
        }
        if (fields.empty()) return std::nullopt;
        return decisions::set_frontmatter_fields(*text, fields);
      });
  if (!written)
    log::warn(kWatcherLog, "Could not stamp picked_up_at on {}: {}", card.string(), written.error().display());
}

void note_failed_delivery(const fs::path& card) {
  std::lock_guard lock(failed_lock());
  failed_list().push_back(card);
}

std::vector<fs::path> take_failed_deliveries() {
  std::lock_guard lock(failed_lock());
  return std::exchange(failed_list(), {});
}

std::optional<RevivalRequest> deliver_card_answer(const fs::path& card, std::set<std::string>& handled,
                                                  const DeliveryEffects& effects) {
  const auto text = read_card(card);
  if (!text) return std::nullopt;
  const auto fm = card_mapping(*text);
  if (!fm) return std::nullopt;
  const decisions::CardFields fields = decisions::read_card_fields(*text);
  const std::string status = yaml_string_field(*fm, "status");
  const bool set_aside = status == "dismissed" && yaml_string_field(*fm, "dismissed_by") == "user";
  const bool answered = status == "answered";
  if (!set_aside && !answered) return std::nullopt;
  const std::string asked_by = yaml_string_field(*fm, "asked_by");
  if (!asked_by.starts_with("dreamer:") || asked_by.size() == 8) return std::nullopt;
  const std::string cadence = asked_by.substr(8);
  const std::string slug = yaml_string_field(*fm, "slug");
  if (slug.empty() || handled.contains(slug)) return std::nullopt;
  const std::string answer = yaml_string_field(*fm, "answer");
  if (answered && answer.empty()) return std::nullopt;

  const auto finished = [&]() -> std::optional<RevivalRequest> {
    handled.insert(slug);
    return std::nullopt;
  };
  if (!yaml_string_field(*fm, "picked_up_at").empty()) return finished();

  const auto now = effects.now ? effects.now() : std::chrono::system_clock::now();
  const auto given = base::parse_rfc3339(yaml_string_field(*fm, set_aside ? "dismissed_at" : "answered_at"));
  if (given && unix_seconds(now) - given->seconds > kAnswerAgeLimitSeconds) return finished();
  // An answer without the person's receipt reaches no round: it waits for
  // the person to confirm it (then it has one, and a later pass delivers
  // it, so it is not marked handled here).
  if (answered && !answered_by_the_person(card, *text)) {
    if (const auto vault = vault_of_card(card)) services::hold_unreceipted_answer(*vault, card, *text);
    return std::nullopt;
  }
  if (given) {
    const std::int64_t age = unix_seconds(now) - given->seconds;
    // An answer given while no watcher ran has its full time from the start.
    const std::int64_t seen_for =
        std::min(age, unix_seconds(now) - unix_seconds(std::max(effects.watcher_started, given->time_point())));
    if (seen_for >= kDeliveryLimitSeconds) return finished();
  }

  std::optional<std::pair<std::string, decisions::PermissionAnswer>> permission;
  if (answered && fields.round_permission) permission = apply_permission_card_answer(card);

  const auto prefixes = agents::round_session_prefixes(cadence);
  std::vector<std::string> names;
  if (effects.list_round_sessions)
    if (auto listed = effects.list_round_sessions())
      for (std::string& n : *listed)
        if (std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return n.starts_with(p); }))
          names.push_back(std::move(n));
  const auto opt = [&](std::string_view key) { return non_empty(yaml_string_field(*fm, key)); };
  const auto round_slug = card_round_slug(cadence, opt("studio"), opt("workstream"), opt("books"));
  const auto session = agents::newest_live_session(agents::sessions_of_cadence(names, round_slug));

  if (session) {
    const std::string question(base::utf8_prefix(yaml_string_field(*fm, "question"), kQuestionChars));
    std::string message;
    if (permission)
      message = permission->first;
    else if (auto off = decisions::something_off_note(*text, false))
      message = std::move(*off);
    else if (set_aside)
      message = set_aside_message(question, yaml_string_field(*fm, "dismiss_reason"));
    else
      message = vault::answer_delivery_message(*fm);
    const auto& typing_into = fields.typing_into;
    // A stop of the daemon before the stamp leaves an answer that may have
    // reached this session already: typed (the card names the session) or in
    // the prompt of the round a revive started for it (the card names none).
    std::optional<bool> told =
        typing_into == *session && effects.was_told ? effects.was_told(*session, message) : std::nullopt;
    if (told == false && effects.settle) {
      // The keys a stopped daemon sent can still be on their way, and the
      // agent writes its log after it reads them: look once more before the
      // answer is typed a second time.
      effects.settle();
      told = effects.was_told(*session, message);
    }
    const bool typed_before = told == true;
    const bool in_prompt = !typing_into && effects.started_with && effects.started_with(*session, message) == true;
    if (typed_before || in_prompt) {
      log::info(kWatcherLog, "The answer for '{}' already reached session {}", slug, *session);
      stamp_picked_up(card, *session, now, typed_before);
      handled.insert(slug);
      return std::nullopt;
    }
    if (typing_into == *session) {
      if (effects.clear_input) effects.clear_input(*session);
    } else {
      (void)set_card_fields(card, {{"typing_into", decisions::yaml_quote(*session)}});
    }
    auto sent = effects.send_text(*session, message);
    if (sent) {
      log::info(kWatcherLog, "Delivered answer for '{}' into session {}", slug, *session);
      stamp_picked_up(card, *session, now);
      handled.insert(slug);
    } else {
      log::warn(kWatcherLog, "Failed to deliver answer for '{}' to {}: {} (will retry)", slug, *session,
                sent.error().display());
      note_failed_delivery(card);
    }
    return std::nullopt;
  }

  handled.insert(slug);
  if (set_aside) return std::nullopt;
  if (permission && permission->second != decisions::PermissionAnswer::allow) return std::nullopt;
  return RevivalRequest{.cadence = cadence, .period = opt("period"), .slug = round_slug};
}

}  // namespace qm::workers::questions
