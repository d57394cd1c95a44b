#include "decisions/lwf_review/pass_record.h"

#include <variant>

#include "decisions/card_frontmatter.h"
#include "decisions/lwf_review/lwf_review.h"
#include "decisions/lwf_review/outgoing_secrets.h"
#include "platform/sha256.h"

namespace qm::decisions::review {

namespace {

std::string_view kind_word(RecordKind kind) {
  switch (kind) {
    case RecordKind::Draft: return "draft";
    case RecordKind::Booking: return "booking";
    case RecordKind::CrmWrite: return "crm_write";
    case RecordKind::Other: break;
  }
  return "other";
}

// One line a part; the words last, so no part can pose as another.
std::string content_text(RecordKind kind, const ReviewTarget& target, std::string_view words) {
  std::string text(kind_word(kind));
  if (const auto* party = std::get_if<PartyTarget>(&target)) text += "\nparty\n" + party->name;
  else text += "\nasset\n" + std::get<AssetTarget>(target).name;
  text += '\n';
  text += words;
  return text;
}

}  // namespace

Result<std::string> reviewed_content(std::string_view record) {
  auto words = outgoing_words(record);
  if (!words) return std::unexpected(words.error());
  auto target = review_target(record);
  if (!target) return std::unexpected(target.error());
  return platform::sha256_hex(content_text(review_record_kind(record), *target, *words));
}

std::optional<std::string> send_check_reason(std::string_view record, std::string_view now,
                                             const std::optional<PassRecord>& kept, std::string_view home) {
  if (auto secret = secret_in_record(record, home)) return secret;
  const auto review = frontmatter_field(record, "review");
  if (!review) return std::string("not reviewed");
  if (!kept) return std::string(kNotWrittenByPass);
  auto content = reviewed_content(record);
  if (!content) return content.error().message();
  if (*content != kept->content) {
    auto words = outgoing_words(record);
    if (words && words_fingerprint(*words) != kept->reviewed_words) return std::string("the words changed since the review");
    return std::string(kRecordChanged);
  }
  if (*review != kept->review || frontmatter_field(record, "reviewed_at") != kept->reviewed_at ||
      frontmatter_field(record, "reviewed_words") != kept->reviewed_words)
    return std::string(kNotWrittenByPass);
  return ready_to_send(record, now);
}

}  // namespace qm::decisions::review
