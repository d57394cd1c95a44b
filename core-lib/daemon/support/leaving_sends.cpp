#include "core-lib/daemon/support/leaving_sends.h"

#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/state/status.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/card_outcomes.h"
#include "core-lib/services/granting_cards.h"
#include "core-lib/services/persons_answer.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/http_client.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "decisions/answer_attachment.h"
#include "decisions/card_file.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"
#include "decisions/question_card.h"
#include "platform/folders.h"
#include "platform/sha256.h"
#include "core/models/account_replies.h"

namespace qm::daemon {

// A held send as the daemon keeps it in its private folder.
struct HeldRecord {
  std::string kind;
  std::string slug;
  std::string sha256;
  std::string body;
  std::string report_ref;
  std::string vault;
  std::string held_at;
};

}  // namespace qm::daemon

namespace qm::codec {
template <>
inline constexpr auto describe<daemon::HeldRecord> = record<daemon::HeldRecord>(
    "HeldRecord", field(&daemon::HeldRecord::kind, "kind"), field(&daemon::HeldRecord::slug, "slug"),
    field(&daemon::HeldRecord::sha256, "sha256"), field(&daemon::HeldRecord::body, "body"),
    field(&daemon::HeldRecord::report_ref, "report_ref").defaulted(), field(&daemon::HeldRecord::vault, "vault"),
    field(&daemon::HeldRecord::held_at, "held_at"));
}  // namespace qm::codec

namespace qm::daemon {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLeavingLog = "quillmoor::daemon::support";
constexpr std::size_t kHeldRecordLimit = 64 * 1024 * 1024;

std::string_view kind_word(LeavingKind kind) { return kind == LeavingKind::favour ? "favour" : "bug_report"; }

std::optional<LeavingKind> kind_of_word(std::string_view word) {
  if (word == "bug_report") return LeavingKind::bug_report;
  if (word == "favour") return LeavingKind::favour;
  return std::nullopt;
}

std::string service_path(LeavingKind kind) {
  return kind == LeavingKind::favour ? "/api/user-messages" : "/api/bug-reports";
}

std::optional<std::string> trimmed_text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view t = base::trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

json::Value text_or_null(const std::optional<std::string>& value) {
  return value ? json::Value(*value) : json::Value();
}

std::string seconds_stamp() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return base::format_rfc3339(base::UtcTime::from(now));
}

// The body as the card shows it: indented, so a person can read it; a body
// that is not JSON is shown as it is.
std::string shown_body(std::string_view body) {
  auto value = json::parse(body);
  return value ? json::to_text(*value, json::Layout::pretty) : std::string(body);
}

// A code fence longer than any run of backticks inside, so nothing in the
// body can close it early and pass itself off as the card's own text.
std::string fence_for(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

std::string preview_block(std::string_view body) {
  const std::string shown = shown_body(body);
  const std::string fence = fence_for(shown);
  return fence + "json\n" + shown + "\n" + fence + "\n";
}

std::string question_of(LeavingKind kind) {
  return kind == LeavingKind::favour ? "Send this message to the makers?" : "Send this bug report to the makers?";
}

std::string note_of(LeavingKind kind) {
  const std::string what = kind == LeavingKind::favour ? "a message (a favour you agreed to give)" : "a bug report";
  return "The AI asked to send " + what +
         " to the makers. Nothing has left this computer. Below is exactly what would be sent; press Send only if "
         "you are happy for all of it to leave. Don't send drops it.";
}

// The card's name carries the hash of what it sends, so the person's
// answer, bound to the card, is bound to those bytes too.
std::string slug_for(LeavingKind kind, std::string_view sha256) {
  return std::string(kind == LeavingKind::favour ? "send-favour-" : "send-bug-report-") +
         std::string(sha256.substr(0, 16));
}

std::optional<fs::path> held_path(std::string_view slug) {
  auto folder = held_sends_folder();
  if (!folder) return std::nullopt;
  return *folder / (std::string(slug) + ".json");
}

std::optional<HeldRecord> read_held(const fs::path& path) {
  auto text = base::read_bounded(path, base::FileKind::data);
  if (!text) return std::nullopt;
  auto record = codec::read_from_text<HeldRecord>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(a, ea);
  const fs::path cb = fs::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

void stamp_card(const fs::path& vault, const fs::path& card, std::string_view outcome,
                const std::optional<json::Value>& result) {
  auto stamped = decisions::update_card_file(
      card, [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        if (!text) return std::optional<std::string>();
        std::vector<decisions::FieldUpdate> fields{{std::string(kLeavingOutcomeKey), std::string(outcome)}};
        if (result) fields.emplace_back("leaving_result", decisions::yaml_quote(json::to_text(*result)));
        return decisions::set_frontmatter_fields(*text, fields);
      });
  if (!stamped) {
    log::warn(kLeavingLog, "Held send: could not stamp {}: {}", card.string(), stamped.error().display());
    return;
  }
  services::note_granting_card_settled(vault, card.stem().string());
}

void drop_held(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

Result<HostedReply> post_held(const HeldRecord& record, LeavingKind kind) {
  return post_signed_json(service_path(kind), record.body);
}

}  // namespace

json::Value bug_report_outcome(const Result<HostedReply>& sent, const std::string& report_ref) {
  if (!sent) {
    log::error(kLeavingLog, "Bug report transport error: {}", sent.error().message());
    return api_failure("could not reach bug-report endpoint: " + sent.error().message());
  }
  json::Object o;
  if (sent->status < 200 || sent->status > 299) {
    const std::string status = base::http_status_text(sent->status);
    log::error(kLeavingLog, "Bug report rejected by server ({}): {}", status, sent->body);
    o["error"] = "server returned " + status + ": " + sent->body;
    o["ok"] = false;
    o["status"] = static_cast<std::int64_t>(sent->status);
    return json::Value(std::move(o));
  }
  return codec::to_json_value(models::BugReportSubmitReply{.reference = short_reference(report_ref),
                                                           .report_ref = report_ref,
                                                           .response = sent->body,
                                                           .status = static_cast<std::int64_t>(sent->status)});
}

json::Value favour_outcome(const Result<HostedReply>& sent) {
  json::Object o;
  if (!sent) {
    o["error"] = sent.error().message();
    o["ok"] = false;
  } else if (sent->status < 200 || sent->status > 299) {
    const std::string status = base::http_status_text(sent->status);
    log::error(kLeavingLog, "Favour rejected by server ({}): {}", status, sent->body);
    o["error"] = "server returned " + status + ": " + sent->body;
    o["ok"] = false;
    o["status"] = std::int64_t{sent->status};
  } else {
    o["ok"] = true;
    o["status"] = std::int64_t{sent->status};
  }
  return json::Value(std::move(o));
}

Result<Outgoing> bug_report_to_send(const BundleSources& sources, std::string_view description,
                                    const std::optional<std::string>& reporter_email,
                                    const std::optional<std::string>& follows_report) {
  auto payload = build_bug_report_payload(sources, description, trimmed_text(reporter_email), std::nullopt);
  if (!payload) return fail(payload.error().message());
  auto ref = new_report_ref();
  if (!ref) return fail("report_ref: " + ref.error().message());
  add_report_links(*payload, *ref, trimmed_text(follows_report));
  return Outgoing{LeavingKind::bug_report, json::to_text(*payload), *ref};
}

Result<Outgoing> favour_to_send(const FavourWords& words) {
  const std::string text(base::trim(words.text));
  if (text.empty()) return fail("text cannot be empty");
  const std::string kind(base::trim(words.kind));
  if (kind == "testimonial" && !trimmed_text(words.attribution))
    return fail(
        "A testimonial needs an attribution choice — ask them whether they want their full name and "
        "business, first name only, or anonymous, then send it.");
  const std::string version = app_version();
  json::Value body = json::Value::object();
  body["app_version"] = version.empty() ? std::string("0.1.4") : version;
  body["attribution"] = text_or_null(words.attribution);
  body["brand"] = "tallyfern";
  body["kind"] = kind;
  body["reply_to"] = text_or_null(words.reply_to);
  body["sent_at"] = base::now_utc_text();
  body["text"] = text;
  return Outgoing{LeavingKind::favour, json::to_text(body), {}};
}

std::optional<fs::path> held_sends_folder() {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / "leaving";
}

std::optional<std::string> held_send_bytes(std::string_view slug, std::string_view sha256) {
  if (slug.empty() || !decisions::is_safe_file_name(slug)) return std::nullopt;
  const auto path = held_path(slug);
  auto record = path ? read_held(*path) : std::nullopt;
  if (!record || record->slug != slug || record->sha256 != sha256 || platform::sha256_hex(record->body) != sha256)
    return std::nullopt;
  return std::move(record->body);
}

Result<HeldSend> hold_for_the_person(const HoldPlace& place, const Outgoing& outgoing) {
  const std::string sha = platform::sha256_hex(outgoing.body);
  const std::string slug = slug_for(outgoing.kind, sha);
  auto folder = held_sends_folder();
  if (!folder) return fail("no private folder of the daemon (no home folder)");
  if (auto made = platform::make_private_folders(*folder); !made)
    return fail("could not make " + folder->string() + ": " + made.error().display());

  HeldRecord record{std::string(kind_word(outgoing.kind)),
                    slug,
                    sha,
                    outgoing.body,
                    outgoing.report_ref,
                    place.vault.string(),
                    seconds_stamp()};
  const fs::path record_path = *folder / (slug + ".json");
  base::AtomicWriteOptions private_file;
  private_file.mode = 0600;
  if (auto kept = base::write_file_atomically(record_path, codec::to_json_text(record), private_file); !kept)
    return fail("could not keep the body to send: " + kept.error().display());

  decisions::QuestionCard card;
  card.slug = slug;
  card.question = question_of(outgoing.kind);
  card.status = "open";
  card.asked_by = "app:leaving";
  card.asked_at = record.held_at;
  card.urgency = "medium";
  card.kind = "judgment";
  card.note = note_of(outgoing.kind);
  if (auto actions = decisions::validate_suggested_actions(
          {{std::string(kSendAnswer), std::nullopt}, {std::string(kDontSendAnswer), std::nullopt}}))
    card.suggested_actions = *actions;
  std::string text = decisions::render_question_markdown(card);
  if (auto marked = decisions::set_frontmatter_fields(
          text, {{std::string(kLeavingKindKey), std::string(kind_word(outgoing.kind))},
                 {std::string(kLeavingHashKey), sha},
                 {"leaving_bytes", std::to_string(outgoing.body.size())}}))
    text = std::move(*marked);
  while (text.ends_with('\n')) text.pop_back();
  text += "\n\n" + *card.note + "\n\nSHA-256 of the bytes that would be sent: " + sha + "\n\n" +
          preview_block(outgoing.body);

  auto questions = place.fence.make_folders(place.questions);
  if (!questions) {
    drop_held(record_path);
    return fail(questions.error().message());
  }
  // A receipt belongs to the card it answered: a new card starts without one.
  std::error_code ec;
  if (auto receipts = services::answer_receipts_dir(place.vault)) fs::remove(*receipts / (slug + ".json"), ec);
  services::forget_card_outcome(place.vault, slug);
  const fs::path card_path = *questions / (slug + ".md");
  // The record of the card first: an answer sends only what it shows.
  if (auto kept = services::keep_granting_card(place.vault, card_path, text); !kept) {
    drop_held(record_path);
    return fail("could not keep the card " + slug + ": " + kept.error().display());
  }
  if (auto written = decisions::write_card_file(card_path, std::nullopt, text); !written) {
    drop_held(record_path);
    return fail("could not write " + card_path.string() + ": " + written.error().display());
  }
  log::info(kLeavingLog, "Held send: {} ({} bytes, sha256 {}) waits for the person's answer on {}", slug,
            outgoing.body.size(), sha, card_path.string());
  return HeldSend{slug, sha, card_path};
}

std::optional<json::Value> send_on_the_persons_answer(const fs::path& vault, const fs::path& card) {
  auto text = base::read_bounded(card, base::FileKind::note);
  if (!text) return std::nullopt;
  const decisions::CardFields fields = decisions::read_card_fields(*text);
  const auto kind = kind_of_word(fields.leaving_send.value_or(""));
  if (!kind) return std::nullopt;
  if (fields.leaving_outcome) {
    // Settled before a stop that came before its receipt was marked.
    if (auto receipt = services::persons_receipt(vault, *text); receipt && !services::answer_receipt_used(*receipt))
      (void)services::use_answer_receipt(*receipt);
    return std::nullopt;
  }
  const auto& slug = fields.slug;
  if (fields.status != "answered" || !slug) return std::nullopt;
  const auto path = held_path(*slug);
  if (!path) return std::nullopt;
  auto record = read_held(*path);
  if (!record || record->slug != *slug) return std::nullopt;

  // A round can write the card; only the answer the system recorded as the
  // person's, given to the card the daemon raised, sends anything.
  const services::GrantFinding finding = services::persons_grant(vault, card, *text, services::kLeavingCard);
  if (finding.check == services::GrantCheck::no_receipt) {
    log::warn_once("leaving-unreceipted:" + *slug, kLeavingLog,
                   "Held send: the answer on {} was not given by the person through the app; nothing is sent", *slug);
    return std::nullopt;
  }
  if (finding.check != services::GrantCheck::granted) return std::nullopt;
  const services::AnswerReceipt& receipt = finding.grant->receipt;
  const bool intact = finding.grant->record.shown.grants == record->sha256 && same_folder(record->vault, vault) &&
                      record->kind == kind_word(*kind) && platform::sha256_hex(record->body) == record->sha256 &&
                      slug_for(*kind, record->sha256) == *slug && fields.leaving_sha256 == record->sha256 &&
                      text->find(preview_block(record->body)) != std::string::npos;
  if (!intact) {
    drop_held(*path);
    log::warn(kLeavingLog, "Held send: the card {} no longer shows what was held; nothing is sent", *slug);
    json::Value outcome = api_failure("the card no longer shows what would be sent; nothing was sent");
    stamp_card(vault, card, "refused", outcome);
    (void)services::use_answer_receipt(receipt);
    return outcome;
  }
  const std::string answer(base::trim(fields.answer.value_or("")));
  if (answer != kSendAnswer) {
    drop_held(*path);
    log::info(kLeavingLog, "Held send: {} answered {}; nothing is sent", *slug, log::quoted(answer));
    json::Value outcome = api_failure("the person chose not to send it");
    stamp_card(vault, card, "not_sent", outcome);
    (void)services::use_answer_receipt(receipt);
    return outcome;
  }
  // Taking the held body away before sending makes the send happen once,
  // however many passes see the answer, and a stop at any point: a body
  // taken is never sent again. The receipt is marked last, after the stamp.
  const fs::path taken = path->parent_path() / (*slug + ".taken-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::rename(*path, taken, ec);
  if (ec) return std::nullopt;
  const Result<HostedReply> sent = post_held(*record, *kind);
  json::Value outcome =
      *kind == LeavingKind::favour ? favour_outcome(sent) : bug_report_outcome(sent, record->report_ref);
  drop_held(taken);
  const json::Value* ok_value = outcome.find("ok");
  const bool ok = ok_value && ok_value->as_bool();
  log::info(kLeavingLog, "Held send: {} sent on the person's answer ({})", *slug, ok ? "accepted" : "not accepted");
  stamp_card(vault, card, ok ? "sent" : "failed", outcome);
  (void)services::use_answer_receipt(receipt);
  return outcome;
}

}  // namespace qm::daemon
