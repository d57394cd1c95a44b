#include "decisions/lwf_review/pass_record.h"

#include <fmt/format.h>

#include <variant>

#include "decisions/card_frontmatter.h"
#include "decisions/lwf_review/lwf_review.h"
#include "decisions/lwf_review/outgoing_secrets.h"
#include "platform/sha256.h"

namespace qm::decisions::review {

namespace {

std::string_view kind_word(RecordKind kind) {
  switch (kind) {
    case RecordKind::Draft:
      return "draft";
    case RecordKind::Booking:
      return "booking";
    case RecordKind::CrmWrite:
      return "crm_write";
    case RecordKind::Other:
      break;
  }
  return "other";
}

// One line a part; the words last, so no part can pose as another.
std::string content_text(RecordKind kind, const ReviewTarget& target, std::string_view words) {
  std::string text(kind_word(kind));
  if (const auto* party = std::get_if<PartyTarget>(&target))
    text += "\nparty\n" + party->name;
  else
    text += "\nasset\n" + std::get<AssetTarget>(target).name;
  text += '\n';
  text += words;
  return text;
}

// The review fields' own rules: there, fresh, of these words, and ok or
// approved. Alone they prove nothing: a round can write them all.
std::optional<std::string> review_fields_reason(std::string_view record, std::string_view now) {
  const auto review = frontmatter_field(record, "review");
  if (!review) return "not reviewed";
  const auto reviewed_at = frontmatter_field(record, "reviewed_at");
  if (!reviewed_at) return "no `reviewed_at`";
  const auto reviewed_words = frontmatter_field(record, "reviewed_words");
  if (!reviewed_words) return "no `reviewed_words`";
  auto words = outgoing_words(record);
  if (!words) return words.error().message();
  if (words_fingerprint(*words) != *reviewed_words) return "the words changed since the review";
  const auto at = parse_review_time(*reviewed_at);
  const auto current = parse_review_time(now);
  if (!at || !current) return fmt::format("`reviewed_at` {} is not YYYY-MM-DDTHH:MM", *reviewed_at);
  const std::int64_t age = *current - *at;
  // A review dated after now cannot have read today's words: a clock set
  // wrong or a hand-edited time, never a fresh review.
  if (age < 0) return fmt::format("the review is from {}, later than now ({})", *reviewed_at, now);
  if (age > 1440) return fmt::format("the review is from {}, more than a day ago", *reviewed_at);
  if (*review == "ok") return std::nullopt;
  if (*review == "doubts") {
    if (frontmatter_field(record, "status") == "approved") return std::nullopt;
    return "the review has doubts the person has not approved";
  }
  return fmt::format("`review: {}` is not ok or doubts", *review);
}

}  // namespace

Result<std::string> reviewed_content(std::string_view record) {
  auto words = outgoing_words(record);
  if (!words) return std::unexpected(words.error());
  auto target = review_target(record);
  if (!target) return std::unexpected(target.error());
  return platform::sha256_hex(content_text(review_record_kind(record), *target, *words));
}

std::optional<std::string> ready_to_send(std::string_view record, std::string_view now,
                                         const std::optional<PassRecord>& kept, std::string_view home) {
  if (auto secret = secret_in_record(record, home)) return secret;
  const auto review = frontmatter_field(record, "review");
  if (!review) return std::string("not reviewed");
  if (!frontmatter_field(record, "reviewed_at")) return std::string("no `reviewed_at`");
  if (!frontmatter_field(record, "reviewed_words")) return std::string("no `reviewed_words`");
  if (!kept) return std::string(kNotWrittenByPass);
  auto content = reviewed_content(record);
  if (!content) return content.error().message();
  if (*content != kept->content) {
    auto words = outgoing_words(record);
    if (words && words_fingerprint(*words) != kept->reviewed_words)
      return std::string("the words changed since the review");
    return std::string(kRecordChanged);
  }
  if (*review != kept->review || frontmatter_field(record, "reviewed_at") != kept->reviewed_at ||
      frontmatter_field(record, "reviewed_words") != kept->reviewed_words)
    return std::string(kNotWrittenByPass);
  return review_fields_reason(record, now);
}

}  // namespace qm::decisions::review
