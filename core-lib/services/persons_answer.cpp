#include "core-lib/services/persons_answer.h"

#include "core-lib/utils/fs_error.h"
#include "core-lib/utils/text.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"

namespace qm::services {

namespace fs = std::filesystem;

Result<AnswerReceipt> record_persons_answer(const fs::path& vault, const fs::path& card, std::string_view answer,
                                            std::optional<std::string_view> via) {
  std::optional<AnswerReceipt> receipt;
  auto written = decisions::update_card_file(card, [&](std::optional<std::string_view> text)
                                                       -> Result<std::optional<std::string>> {
    if (!text) return fail("there is no card " + utils::display_path(card));
    const auto slug = decisions::frontmatter_field(*text, "slug");
    if (!slug) return fail(utils::display_path(card) + " is not a question card");
    // The answer as readers of the card will see it once written.
    auto probe = decisions::set_frontmatter_fields(*text, {{"answer", decisions::yaml_quote(answer)}});
    if (!probe) return fail(utils::display_path(card) + " is not a question card");
    const std::string shown = decisions::frontmatter_field(*probe, "answer").value_or("");
    if (auto recorded = record_answer_receipt(vault, *slug, shown, kAnsweredByPerson, via.value_or("")); !recorded) {
      return fail(std::move(recorded).error());
    }
    receipt = answer_receipt_for(vault, *slug);
    if (!receipt) return fail("the receipt of " + *slug + " cannot be read back");
    std::vector<decisions::FieldUpdate> fields{{"status", "answered"},
                                               {"answered_by", std::string(kAnsweredByPerson)},
                                               {"answered_at", receipt->at},
                                               {"answer", decisions::yaml_quote(answer)}};
    if (via) fields.emplace_back("answered_via", decisions::yaml_text(*via));
    return decisions::set_frontmatter_fields(*text, fields);
  });
  if (!written) return fail(std::move(written).error());
  return *receipt;
}

bool answer_is_the_persons(const fs::path& vault, std::string_view card_text) {
  const std::string by(utils::trim(decisions::frontmatter_field(card_text, "answered_by").value_or("")));
  if (!by.empty() && by != kAnsweredByPerson) return false;
  const auto slug = decisions::frontmatter_field(card_text, "slug");
  if (!slug) return false;
  const auto receipt = answer_receipt_for(vault, *slug);
  return receipt && receipt->by == kAnsweredByPerson &&
         receipt->answer == decisions::frontmatter_field(card_text, "answer").value_or("") &&
         receipt->at == decisions::frontmatter_field(card_text, "answered_at").value_or("");
}

}  // namespace qm::services
