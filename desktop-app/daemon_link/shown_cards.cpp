#include "desktop-app/daemon_link/shown_cards.h"

#include "codec/codec.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "core-lib/daemon/persons_channel.h"
#include "base/log_rate.h"
#include "base/paths.h"
#include "decisions/question_reading.h"
#include "decisions/round_permission.h"
#include "decisions/rule_reading.h"
#include "platform/sha256.h"
#include "desktop-app/screen_kit/app_log.h"
#include "platform/files.h"
#include "platform/error.h"

namespace qm::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kCardFileCap = 4u * 1024u * 1024u;

void log_left_out(const fs::path& card, std::string_view why) {
  const std::string line = card.string() + " is not the system's card (" + std::string(why) + "); not shown";
  if (base::should_log_again("granting-card:" + card.string(), line)) append_app_log("cards", line);
}

struct Shown {
  std::mutex lock;
  std::unordered_map<std::string, std::string> hash_of;  // slug -> the record's sha256 shown
};

}  // namespace

const services::GrantingCard* GrantingRecords::of(std::string_view slug) const {
  auto it = std::ranges::find_if(cards, [&](const services::GrantingCard& c) { return c.shown.slug == slug; });
  return it == cards.end() ? nullptr : &*it;
}

const HeldPayload* GrantingRecords::payload_of(std::string_view slug) const {
  for (std::size_t i = 0; i < cards.size() && i < payloads.size(); ++i)
    if (cards[i].shown.slug == slug) return &payloads[i];
  return nullptr;
}

HeldPayload held_payload_of(const json::Value& item, const services::GrantingCard& record) {
  HeldPayload out;
  if (record.shown.kind != services::kLeavingCard || !item.is_object()) return out;
  const json::Value* held = item.find("payload_held");
  const json::Value* bytes = item.find("payload");
  const json::Value* size = item.find("payload_bytes");
  if (!held || !held->is_bool() || !held->as_bool() || !bytes || !bytes->is_string() || !size || !size->is_number())
    return out;
  out.bytes = std::string(bytes->as_string().view());
  out.size = static_cast<std::int64_t>(size->as_u64());
  // Given whole, the bytes are checked here too against the hash the
  // person's answer is bound to.
  const bool whole = static_cast<std::int64_t>(out.bytes.size()) == out.size;
  out.held = !whole || platform::sha256_hex(out.bytes) == record.shown.grants;
  if (!out.held) out.bytes.clear();
  return out;
}

namespace {

// Rules joined as a record holds them, one by one where every piece reads
// as a rule of its own; else the whole text, as one.
std::vector<std::string> grant_rules_of(const std::string& joined) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = joined.find(" && ", start)) != std::string::npos; start = at + 4)
    pieces.push_back(joined.substr(start, at - start));
  pieces.push_back(joined.substr(start));
  const bool each_a_rule = std::ranges::all_of(pieces, [](const std::string& p) {
    const auto parts = decisions::split_rule_text(p);
    return !parts.tool.empty() && std::ranges::all_of(parts.tool, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
  });
  return each_a_rule ? pieces : std::vector<std::string>{joined};
}

// A double-quoted value as its front-matter line holds it, read as YAML
// reads it (escapes resolved); the line as it stands when it does not read.
std::string yaml_read_value(const std::string& line_value) {
  const std::string card = "---\nslug: s\nquestion: q\nstatus: open\nnote: \"" + line_value + "\"\n---\n";
  const auto read = decisions::parse_question_card(card);
  return read && read->note ? *read->note : line_value;
}

std::optional<std::string> unless_empty(const std::optional<std::string>& value) {
  return value && !value->empty() ? value : std::nullopt;
}

}  // namespace

GrantView grant_view(const services::GrantingCard& record, const HeldPayload* payload) {
  const services::ShownCard& shown = record.shown;
  GrantView out{.asked_at = shown.created, .kind = shown.kind};
  if (shown.kind == services::kRoundPermissionCard) {
    out.rules.emplace();
    for (const std::string& rule : grant_rules_of(shown.grants)) out.rules->push_back(decisions::rule_pieces(rule));
  } else if (shown.kind == services::kConsentCard) {
    out.terms = yaml_read_value(shown.note);
    out.accept = shown.grants;
    out.asked_by_app = base::app_display_name();
  } else if (shown.kind == services::kLeavingCard) {
    out.payload_held = payload != nullptr && payload->held;
    if (payload && payload->held) {
      out.payload = payload->bytes;
      out.payload_cut = static_cast<std::int64_t>(payload->bytes.size()) < payload->size;
    }
    out.payload_sha256 = shown.grants;
  } else if (shown.kind == services::kPaymentCard) {
    out.bill = shown.grants;
  }
  out.asked_for = unless_empty(shown.asked_for);
  out.round = unless_empty(shown.round);
  out.round_words = unless_empty(shown.round_words);
  return out;
}

qm::Result<json::Value> ask_channel(const json::Value& request, std::optional<fs::path> channel,
                                    std::chrono::milliseconds timeout) {
  auto reply = ::qm::daemon::ask_persons_channel(request, std::move(channel), timeout);
  if (!reply) {
    // The channel's own words name its socket's path: they go to the log,
    // and the person reads that the daemon is not answering.
    append_app_log("cards", "no reply on the person's channel: " + reply.error().display());
    return qm::fail(std::string(kChannelUnreachable));
  }
  if (!reply->is_object()) return qm::fail(std::string("the daemon's reply did not read"));
  const json::Value* ok = reply->find("ok");
  if (ok && ok->is_bool() && ok->as_bool()) return std::move(*reply);
  const json::Value* error = reply->find("error");
  if (error && error->is_string()) return qm::fail(std::string(error->as_string().view()));
  return qm::fail(std::string("the daemon refused"));
}

GrantingRecords granting_records(std::optional<fs::path> channel, std::chrono::milliseconds timeout) {
  GrantingRecords out;
  auto reply =
      ask_channel(codec::to_json_value(PersonsRequest{.request = "granting_cards"}), std::move(channel), timeout);
  if (!reply) return out;
  out.known = true;
  const json::Value* cards = reply->find("cards");
  if (cards == nullptr || !cards->is_array()) return out;
  for (const json::Value& item : cards->as_array()) {
    // A record whose hash does not hold is no record: the card it names is
    // then left out as claiming what it is not.
    if (auto record = services::granting_card_from_json(item)) {
      out.payloads.push_back(held_payload_of(item, *record));
      out.cards.push_back(std::move(*record));
    }
  }
  return out;
}

CardCheck check_card(const GrantingRecords& records, const fs::path& card, std::string_view text) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(card, ec))) {
    log_left_out(card, "it is a link");
    return {Listing::not_systems, nullptr};
  }
  const auto record_of = [&](std::string_view slug) -> std::optional<services::GrantingCard> {
    if (const services::GrantingCard* r = records.of(slug)) return *r;
    return std::nullopt;
  };
  const services::CardStandingOf standing = services::card_standing_among(record_of, card, text);
  switch (standing.standing) {
    case services::CardStanding::plain:
      return {};
    case services::CardStanding::systems:
      return {Listing::systems, records.of(standing.record->shown.slug)};
    case services::CardStanding::rewritten:
      log_left_out(card, "it no longer shows what the daemon asked");
      return {Listing::not_systems, nullptr};
    case services::CardStanding::impostor:
      break;
  }
  log_left_out(card, records.known ? "it claims a card the daemon did not raise there"
                                   : "the daemon is not answering, so it cannot be checked");
  return {Listing::not_systems, nullptr};
}

bool reads_as_recorded(const services::GrantingCard& record, std::string_view question,
                       const std::optional<std::string>& note) {
  return services::recorded_form(question) == record.shown.question &&
         services::recorded_form(note.value_or("")) == record.shown.note;
}

void remember_shown(StateTables& tables, const services::GrantingCard& record) {
  Shown& shown = tables.get<Shown>();
  std::lock_guard hold(shown.lock);
  shown.hash_of[record.shown.slug] = record.sha256;
}

qm::Result<std::optional<std::string>> shown_hash_for_answer(StateTables& tables, const std::string& slug,
                                                             std::optional<fs::path> channel, ShownFrom from) {
  const GrantingRecords records = granting_records(std::move(channel));
  const services::GrantingCard* record = records.of(slug);
  // A card the daemon keeps no record of grants nothing; the daemon itself
  // refuses one that claims otherwise.
  if (record == nullptr) return std::optional<std::string>();
  auto text = platform::read_regular_file(record->card, kCardFileCap);
  if (from == ShownFrom::listing && (!text || check_card(records, record->card, *text).listed != Listing::systems))
    return qm::fail(std::string(kCardChangedRefusal) + "the card " + slug +
                    " is no longer the one the daemon asked; nothing was answered");
  Shown& shown = tables.get<Shown>();
  std::lock_guard hold(shown.lock);
  auto it = shown.hash_of.find(slug);
  if (it == shown.hash_of.end())
    return qm::fail(std::string(kCardChangedRefusal) + "the card " + slug + " was not on show; look at it again");
  if (it->second != record->sha256) {
    append_app_log("cards", slug + ": the daemon's card changed since it was shown; nothing answered");
    return qm::fail(std::string(kCardChangedRefusal) + "the card " + slug + " changed since it was shown");
  }
  return std::optional<std::string>(it->second);
}

}  // namespace qm::desktop
