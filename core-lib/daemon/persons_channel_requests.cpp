// The daemon's answers on the person's channel (persons_channel.h).
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "core-lib/daemon/persons_channel.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/support/leaving_sends.h"
#include "core-lib/daemon/routes/migration_routes.h"
#include "core-lib/services/config/config_changes.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/granting_cards.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/round_permissions/agent_settings.h"
#include "core-lib/services/round_permissions/answers.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "core/models/vault_layout.h"
#include "decisions/answer_attachment.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"
#include "decisions/round_permission.h"

namespace qm::daemon {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kChannelRequestsLog = "quillmoor::daemon::persons_channel";
// The most of a send's bytes a card shows; the rest is counted.
constexpr std::size_t kShownPayloadBytes = 256 * 1024;

// A record as a client shows it: for a send that leaves the computer, the
// bytes it would send, read from where the daemon holds them and shown only
// when they are the bytes the record's hash names.
json::Value shown_record_json(const services::GrantingCard& record) {
  json::Value out = services::granting_card_json(record);
  if (record.shown.kind != services::kLeavingCard) return out;
  const auto bytes = held_send_bytes(record.shown.slug, record.shown.grants);
  out["payload_held"] = bytes.has_value();
  if (!bytes) return out;
  out["payload"] = base::lossy_utf8(std::string_view(*bytes).substr(0, kShownPayloadBytes));
  out["payload_bytes"] = static_cast<std::int64_t>(bytes->size());
  return out;
}

std::optional<std::string> text_member(const json::Value& request, std::string_view key) {
  const json::Value* value = request.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->as_string().view());
}

struct CardPlace {
  fs::path vault;
  fs::path card;
  std::string slug;
  // The daemon's record, for a card that grants.
  std::optional<services::GrantingCard> record;
};

// The questions folders: the active identity's first, then every other
// identity's, in name order.
std::vector<fs::path> question_folders(const models::AppConfig& config) {
  std::vector<fs::path> folders;
  const auto active = vault::active_questions_dir(config);
  if (active) folders.push_back(*active);
  const fs::path registry = models::registry_dir(config);
  std::vector<fs::path> others;
  std::error_code ec;
  for (fs::directory_iterator it(registry, ec), end; !ec && it != end; it.increment(ec)) {
    auto folder = vault::identity_questions_dir(registry, it->path().filename().string());
    if (folder && folder != active) others.push_back(*folder);
  }
  std::sort(others.begin(), others.end());
  folders.insert(folders.end(), others.begin(), others.end());
  return folders;
}

// Why a request's card was not found, in the daemon's words, and the
// refusal a client tells the person in theirs: "card_gone" only when no
// card of the system's by that slug is there now, "card_not_raised_here"
// when a card claims to grant something this daemon never asked (another
// computer's daemon on a shared folder raised it, or a forger: this daemon
// cannot tell which, and either way it is not this computer's to answer),
// "settings_unusable" when the settings file could not be read to look for
// it; none for a request that names no card.
struct CardMiss {
  std::string why;
  std::string_view refused;
  const std::string& display() const { return why; }
};

std::unexpected<CardMiss> card_miss(std::string why, std::string_view refused = "card_gone") {
  return std::unexpected(CardMiss{std::move(why), refused});
}

// A file among the questions that claims a card that grants with no record
// of this daemon's behind it.
std::unexpected<CardMiss> not_raised_here(const fs::path& card, std::string_view slug) {
  return card_miss(fmt::format("{} is not the system's card: the daemon on this computer raised no card {}, so it "
                               "cannot be answered here",
                               base::display_path(card), slug),
                   "card_not_raised_here");
}

// The card of `slug`: for a card that grants, the file the daemon's record
// names; else in the identities' questions folders, a file that names
// itself by that slug. Never a link, nor a file that claims a granting card
// it is not.
std::expected<CardPlace, CardMiss> find_card(const json::Value& request) {
  const std::optional<std::string> given = text_member(request, "card");
  if (!given) return card_miss("name the card: \"card\" is its slug", {});
  const std::string slug(base::trim(*given));
  if (slug.empty() || !decisions::is_safe_file_name(slug)) return card_miss("not a card slug: " + *given, {});
  auto config = config::load_config();
  if (!config) {
    auto file = config::config_file_path();
    return card_miss(file ? config::unusable_settings_text(*file, config.error()) : config.error().display(),
                     "settings_unusable");
  }
  if (config->quillmoor_path.empty()) return card_miss("no vault is set up yet", {});
  const fs::path vault(config->quillmoor_path);
  std::error_code ec;
  if (auto record = services::granting_card_record(vault, slug)) {
    const fs::path card(record->card);
    auto text = fs::is_symlink(card, ec) ? std::nullopt : std::optional(base::read_bounded(card, base::FileKind::note));
    if (!text || !*text) return card_miss("the card " + slug + " is gone");
    if (services::card_standing(vault, card, **text).standing == services::CardStanding::impostor)
      return card_miss("the file of the card " + slug + " is not the system's card");
    return CardPlace{vault, card, slug, std::move(record)};
  }
  for (const fs::path& folder : question_folders(*config)) {
    const fs::path card = folder / (slug + ".md");
    if (fs::is_symlink(card, ec)) continue;
    auto text = base::read_bounded(card, base::FileKind::note);
    if (text && decisions::read_card_fields(*text).slug == slug) {
      if (services::card_standing(vault, card, *text).standing == services::CardStanding::impostor)
        return not_raised_here(card, slug);
      return CardPlace{vault, card, slug, std::nullopt};
    }
  }
  // A card is its front matter's slug wherever its file is named otherwise
  // (renamed by hand, a sync program's copy, a name that is no text), as the
  // screens list it: looked for only when no file bears its name, in the
  // folder's name order as they list it.
  for (const fs::path& folder : question_folders(*config)) {
    std::vector<fs::path> named;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".md" || entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
      named.push_back(entry.path());
    }
    std::sort(named.begin(), named.end());
    for (const fs::path& card : named) {
      auto text = base::read_bounded(card, base::FileKind::note);
      if (!text || decisions::read_card_fields(*text).slug != slug) continue;
      if (services::card_standing(vault, card, *text).standing == services::CardStanding::impostor)
        return not_raised_here(card, slug);
      return CardPlace{vault, card, slug, std::nullopt};
    }
  }
  return card_miss("no card with slug " + slug);
}

// Applies what the person's recorded answer grants, and says what it was.
json::Value apply_answer(const CardPlace& place) {
  json::Value out = json::Value::object();
  out["ok"] = true;
  out["card"] = place.slug;
  const std::string_view kind = place.record ? std::string_view(place.record->shown.kind) : services::kPlainCard;
  if (kind == services::kRoundPermissionCard) {
    auto settled = services::round_permissions::settle_round_permission_answer(place.vault, place.card);
    if (!settled) return api_failure(settled.error().display());
    const auto& outcome = *settled;
    out["kind"] = "round_permission";
    // Granted is what the settings hold, not what the card's stamp says.
    const auto settings = services::round_permissions::read_agent_local_settings(place.vault);
    out["granted"] = outcome && outcome->answer == decisions::PermissionAnswer::allow && outcome->applied && settings &&
                     decisions::settings_allow_all(*settings, outcome->rules);
    if (outcome) out["answer"] = std::string(services::round_permissions::answer_name(outcome->answer));
  } else if (kind == services::kConsentCard) {
    auto recorded = services::settle_consent_answer(place.card, place.vault);
    if (!recorded) return api_failure(recorded.error().display());
    out["kind"] = "consent";
    out["granted"] = *recorded || services::browser_handover_accepted(place.vault);
  } else {
    // Other cards (the approval of a data-leaving tool, a bill to pay, a
    // plain question) are used by their own readers through the receipt.
    out["kind"] = kind == services::kLeavingCard ? "leaving" : kind == services::kPaymentCard ? "payment" : "question";
    out["granted"] = false;
  }
  return out;
}

// What the person was shown of a card the daemon keeps the record of: the
// client names the record's hash (as granting_card gave it), so an answer
// never goes to a card other than the one on the screen.
Result<std::optional<services::ShownAs>> shown_of(const CardPlace& place, const json::Value& request, bool required) {
  if (!place.record) return std::optional<services::ShownAs>();
  const std::optional<std::string> shown = text_member(request, "shown_sha256");
  if (!shown) {
    if (!required) return std::optional<services::ShownAs>();
    return fail(
        fmt::format("the card {} grants something: answer it with \"shown_sha256\", the hash of the daemon's "
                    "card that was shown (request granting_card)",
                    place.slug));
  }
  if (*shown != place.record->sha256) {
    log::warn(kChannelRequestsLog,
              "person's channel: an answer on {} named a card showing {}, but the daemon's {} card shows {}; nothing "
              "recorded",
              place.slug, shown->substr(0, 12), place.record->shown.kind, place.record->sha256.substr(0, 12));
    return fail(fmt::format("the card {} is not the card that was shown; nothing was recorded", place.slug));
  }
  return std::optional(services::ShownAs{place.record->shown.kind, place.record->sha256});
}

// The answer as a section of the card's body, as the desktop application
// adds it for the first question: after one line end when the text ends
// with the front matter's closing "---", else after an empty line.
Result<void> append_answer_section(const fs::path& card, std::string_view at, std::string_view answer) {
  auto added = decisions::update_card_file(
      card, [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        if (!text) return std::optional<std::string>();
        std::string out(*text);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        out += out.ends_with("---") ? "\n" : "\n\n";
        out += fmt::format("## Answer ({})\n\n{}\n", at, answer);
        return std::optional<std::string>(std::move(out));
      });
  if (!added) return fail(added.error());
  return {};
}

// A refusal a client tells the person in their own words: `refused` names
// which one it is ("card_gone", "card_not_raised_here", "settings_unusable",
// "card_changed", "card_answered", "card_answered_by_person", "card_faulty"
// and the others write_failure names).
json::Value refusal(std::string_view text, std::string_view refused) {
  json::Value out = api_failure(text);
  out["refused"] = std::string(refused);
  return out;
}

// A writer's failure as the client is told it: a card that no longer
// waits is a refusal the person is told in their words.
json::Value write_failure(const std::string& why) {
  // Who settled the card first, for the person's words: they did, or
  // another writer (an agent's dismissal with its reason).
  if (why.find(services::kAnsweredByPersonRefusal) != std::string::npos) return refusal(why, "card_answered_by_person");
  if (why.find(services::kDismissedByPersonRefusal) != std::string::npos)
    return refusal(why, "card_dismissed_by_person");
  if (why.find(services::kDismissedByOtherRefusal) != std::string::npos) {
    json::Value out = refusal(why, "card_dismissed_by_agent");
    out["reason"] = services::reason_in_refusal(why);
    return out;
  }
  if (why.find(decisions::kCardBusy) != std::string::npos) return refusal(why, "card_busy");
  if (why.find(services::kCardAnswered) != std::string::npos) return refusal(why, "card_answered");
  if (why.find(services::kCardNotWaiting) != std::string::npos) return refusal(why, "card_gone");
  if (why.find(services::kCannotTakeAnswer) != std::string::npos) return refusal(why, "card_faulty");
  return api_failure(why);
}

json::Value answer_card(const json::Value& request) {
  auto place = find_card(request);
  if (!place) {
    if (place.error().refused.empty()) return api_failure(place.error().why);
    return refusal(place.error().why, place.error().refused);
  }
  const std::optional<std::string> answer = text_member(request, "answer");
  if (!answer || base::trim(*answer).empty()) return api_failure("the answer is empty");
  const std::optional<std::string> via = text_member(request, "via");
  const std::string channel_via = via && !base::trim(*via).empty() ? std::string(base::trim(*via)) : "app";
  if (auto text = base::read_bounded(place->card, base::FileKind::note);
      (place->record && place->record->settled_at) ||
      (text && services::round_permissions::parse_round_permission_outcome(
                   decisions::read_card_fields(*text).round_permission_outcome.value_or("")))) {
    // An answer applied once stays, whatever the card file says now; the
    // card reports it to the same answer sent again, and refuses any other,
    // whose words the card never took. A card whose file went meanwhile is
    // told as gone, never as answered; one the person answered themselves
    // (another window's press a moment before) as theirs.
    if (!text) return refusal("the card " + place->slug + " is gone", "card_gone");
    const std::optional<std::string> held = decisions::read_card_fields(*text).answer;
    if (held && *held != base::trim(*answer)) {
      const std::string why = base::display_path(place->card) + ": " + std::string(services::kCardAnswered);
      if (services::persons_receipt(place->vault, *text))
        return refusal(why + std::string(services::kAnsweredByPersonRefusal), "card_answered_by_person");
      return refusal(why, "card_answered");
    }
    return apply_answer(*place);
  }
  auto shown = shown_of(*place, request, true);
  if (!shown) return refusal(shown.error().display(), "card_changed");
  // A client that drew the question names its hash; the answer goes only
  // to that question. A sender that names none is taken as it always was.
  auto recorded = services::record_persons_answer(place->vault, place->card, base::trim(*answer), channel_via, *shown,
                                                  text_member(request, "question_sha256"));
  if (!recorded) {
    const std::string why = recorded.error().display();
    if (why.find(services::kQuestionChanged) == std::string::npos) return write_failure(why);
    log::info(kChannelRequestsLog, "person's channel: an answer on {} was typed for another question; not recorded",
              place->slug);
    return refusal(why, "card_changed");
  }
  if (const json::Value* section = request.find("answer_section");
      section && section->is_bool() && section->as_bool()) {
    if (auto added = append_answer_section(place->card, recorded->at, base::trim(*answer)); !added)
      return api_failure(added.error().display());
  }
  log::info(kChannelRequestsLog, "person's channel: {} answered (via {})", place->slug, channel_via);
  return apply_answer(*place);
}

json::Value confirm_answer(const json::Value& request) {
  auto place = find_card(request);
  if (!place) return api_failure(place.error().display());
  auto confirmed = services::confirm_persons_answer(place->vault, place->card, text_member(request, "shown_sha256"));
  if (!confirmed) return write_failure(confirmed.error().display());
  log::info(kChannelRequestsLog, "person's channel: the answer on {} confirmed", place->slug);
  return apply_answer(*place);
}

// "Keep mine": of the card's answer and the person's own on this computer,
// the person keeps theirs; the card is written with it and it is applied as
// an answer is.
json::Value keep_my_answer(const json::Value& request) {
  auto place = find_card(request);
  if (!place) return api_failure(place.error().display());
  auto kept = services::keep_own_answer(place->vault, place->card, text_member(request, "shown_sha256"));
  if (!kept) return write_failure(kept.error().display());
  log::info(kChannelRequestsLog, "person's channel: the person's own answer on {} kept", place->slug);
  return apply_answer(*place);
}

// What became of the person's answer on a card, from the daemon's own
// record: asked by a client whose answer went out and got no reply (the
// daemon went away). An answer the daemon recorded is settled here as its
// own pass would settle it (settling twice changes nothing), so that what
// is told is what the settings and the ledger hold; a card with no answer
// of the person's was not answered, and grants nothing.
json::Value answer_outcome(const json::Value& request) {
  auto place = find_card(request);
  if (!place) return api_failure(place.error().display());
  auto text = base::read_bounded(place->card, base::FileKind::note);
  if (!text) return api_failure("the card " + place->slug + " is gone");
  if (!services::persons_receipt(place->vault, *text)) {
    json::Value out = json::Value::object();
    out["ok"] = true;
    out["card"] = place->slug;
    out["answered"] = false;
    out["granted"] = false;
    return out;
  }
  json::Value out = apply_answer(*place);
  if (const json::Value* ok = out.find("ok"); ok && ok->is_bool() && ok->as_bool()) out["answered"] = true;
  return out;
}

json::Value not_mine(const json::Value& request) {
  auto place = find_card(request);
  if (!place) return api_failure(place.error().display());
  if (auto given_back = services::return_answer_to_person(place->vault, place->card); !given_back)
    return api_failure(given_back.error().display());
  log::info(kChannelRequestsLog, "person's channel: the answer on {} was not the person's; the card is open again",
            place->slug);
  json::Value out = json::Value::object();
  out["ok"] = true;
  out["card"] = place->slug;
  out["status"] = "open";
  return out;
}

// The person's "Dismiss": the daemon writes it, so that its record tells
// the person's dismissal from a card a round set aside (which is raised
// again while the record asks).
json::Value dismiss_card(const json::Value& request) {
  auto place = find_card(request);
  if (!place) return api_failure(place.error().display());
  const std::optional<std::string> reason = text_member(request, "reason");
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  if (auto dismissed = services::dismiss_for_person(place->vault, place->card,
                                                    reason ? std::optional<std::string_view>(*reason) : std::nullopt,
                                                    base::format_rfc3339(base::UtcTime::from(now)));
      !dismissed)
    return write_failure(dismissed.error().display());
  log::info(kChannelRequestsLog, "person's channel: {} dismissed", place->slug);
  json::Value out = json::Value::object();
  out["ok"] = true;
  out["card"] = place->slug;
  out["status"] = "dismissed";
  return out;
}

json::Value granting_card(const json::Value& request) {
  const std::optional<std::string> given = text_member(request, "card");
  if (!given) return api_failure("name the card: \"card\" is its slug");
  auto config = config::load_config();
  if (!config) return api_failure(config.error().display());
  const fs::path vault(config->quillmoor_path);
  auto record = services::granting_card_record(vault, base::trim(*given));
  if (!record) return api_failure("the daemon raised no card " + std::string(base::trim(*given)) + " that grants");
  json::Value out = json::Value::object();
  out["ok"] = true;
  out["card"] = shown_record_json(*record);
  auto text = base::read_bounded(record->card, base::FileKind::note);
  out["file_matches"] =
      text && services::card_standing(vault, record->card, *text).standing == services::CardStanding::systems;
  return out;
}

json::Value granting_cards() {
  auto config = config::load_config();
  if (!config) return api_failure(config.error().display());
  json::Value cards = json::Value::array();
  for (const services::GrantingCard& record : services::granting_card_records(fs::path(config->quillmoor_path)))
    cards.push_back(shown_record_json(record));
  json::Value out = json::Value::object();
  out["ok"] = true;
  out["cards"] = std::move(cards);
  return out;
}

json::Value list_answers_to_confirm() {
  auto config = config::load_config();
  if (!config) return api_failure(config.error().display());
  const fs::path vault(config->quillmoor_path);
  json::Value cards = json::Value::array();
  for (const fs::path& questions : question_folders(*config)) {
    for (const services::AnswerToConfirm& waiting : services::answers_to_confirm(vault, questions)) {
      auto text = base::read_bounded(waiting.card, base::FileKind::note);
      if (!text) continue;
      const auto standing = services::card_standing(vault, waiting.card, *text);
      if (standing.standing == services::CardStanding::impostor) continue;
      // Who wrote the answer, and when it was noticed, are the daemon's own
      // record of it; a card that grants is shown as the daemon asked it.
      const services::HeldAnswer& held = waiting.held;
      json::Value item = json::Value::object();
      item["card"] = held.slug;
      item["question"] =
          standing.record ? standing.record->shown.question : decisions::read_card_fields(*text).question.value_or("");
      item["answer"] = held.answer;
      item["written_by"] = held.written_by;
      item["answered_at"] = held.answered_at;
      item["noticed_at"] = held.noticed_at;
      if (waiting.yours) item["yours"] = *waiting.yours;
      item["kind"] = standing.record ? standing.record->shown.kind : std::string(services::kPlainCard);
      if (standing.record) item["granting_card"] = shown_record_json(*standing.record);
      cards.push_back(std::move(item));
    }
  }
  json::Value out = json::Value::object();
  out["ok"] = true;
  out["cards"] = std::move(cards);
  return out;
}

json::Value set_media_folders(const json::Value& request) {
  const json::Value* folders = request.find("folders");
  if (folders == nullptr || !folders->is_array()) return api_failure("\"folders\" must be a list of folders");
  models::Choice choice;
  for (const json::Value& folder : folders->as_array()) {
    if (!folder.is_string()) return api_failure("\"folders\" must be a list of folders");
    choice.folders.emplace_back(folder.as_string().view());
  }
  return handle_media_folders_post(choice);
}

json::Value update_config(const json::Value& request) {
  const json::Value* updates = request.find("updates");
  return config::config_change_reply(
      config::change_config(updates != nullptr ? *updates : json::Value(), config::ConfigWriter::person));
}

}  // namespace

json::Value answer_persons_request(const json::Value& request) {
  const std::optional<std::string> name = request.is_object() ? text_member(request, "request") : std::nullopt;
  if (!name) return api_failure("name the request: \"request\"");
  if (*name == "ping") {
    json::Value out = json::Value::object();
    out["ok"] = true;
    return out;
  }
  if (*name == "answer_card") return answer_card(request);
  if (*name == "confirm_answer") return confirm_answer(request);
  if (*name == "answers_to_confirm") return list_answers_to_confirm();
  if (*name == "keep_my_answer") return keep_my_answer(request);
  if (*name == "not_mine") return not_mine(request);
  if (*name == "dismiss_card") return dismiss_card(request);
  if (*name == "answer_outcome") return answer_outcome(request);
  if (*name == "granting_card") return granting_card(request);
  if (*name == "granting_cards") return granting_cards();
  if (*name == "set_media_folders") return set_media_folders(request);
  if (*name == "update_config") return update_config(request);
  return api_failure(fmt::format("no request {} on the person's channel", *name));
}

}  // namespace qm::daemon
