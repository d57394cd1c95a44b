#include "decisions/setup_brief.h"

#include <algorithm>

namespace qm::decisions {

namespace {

constexpr std::string_view kSetupSlug = "setup-business";
constexpr std::string_view kReferenceName = "setup-business.md";

// The card with the reference name first, then by `then`.
template <class Then>
bool precedes(const SetupCardSummary& a, const SetupCardSummary& b, Then then) {
  const bool a_ref = a.file_name == kReferenceName;
  const bool b_ref = b.file_name == kReferenceName;
  if (a_ref != b_ref) return a_ref;
  return then(a, b);
}

}  // namespace

SetupBrief setup_brief_texts() {
  return {
      "I help you get the next meeting, and keep the promises you made.",
      "Customers, partners and investors: I follow every conversation in your mail and calendar (and your CRM, if you "
      "keep one), keep track of every deal without you typing it in, draft the follow-up that asks for the next call "
      "and the invitation to it, for you to send. Point me at what you already use, whether that is a CRM, a "
      "spreadsheet or just your inbox.",
      "",
      "Where do your deals live, and where does your team keep its work?",
      "Our playbook and a sheet of about two hundred prospects are in the team's Google Drive, and Pipedrive has the "
      "deals we are working right now. The investors are mostly in my inbox.",
      "In your own words\u2026",
  };
}

std::string quote_yaml(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
  return out + "\"";
}

bool is_business_setup_card(const SetupCardSummary& card) {
  return card.kind == "setup" || card.file_name == kReferenceName ||
         card.file_name.starts_with(std::string(kSetupSlug) + "-");
}

SetupQuestionState pick_setup_question(const std::vector<SetupCardSummary>& cards) {
  std::vector<const SetupCardSummary*> answered;
  std::vector<const SetupCardSummary*> open;
  for (const SetupCardSummary& c : cards) {
    if (!is_business_setup_card(c)) continue;
    if (c.status == "answered")
      answered.push_back(&c);
    else if (c.status == "open")
      open.push_back(&c);
  }
  if (!answered.empty()) {
    const auto first = std::min_element(answered.begin(), answered.end(), [](const auto* a, const auto* b) {
      return precedes(*a, *b, [](const auto& x, const auto& y) { return x.file_name < y.file_name; });
    });
    return SetupQuestionAnswered{(*first)->file_name};
  }
  if (open.empty()) return SetupQuestionNone{};
  std::stable_sort(open.begin(), open.end(), [](const auto* a, const auto* b) {
    return precedes(*a, *b, [](const auto& x, const auto& y) {
      const std::string_view xa = x.asked_at ? std::string_view(*x.asked_at) : std::string_view();
      const std::string_view ya = y.asked_at ? std::string_view(*y.asked_at) : std::string_view();
      if (xa != ya) return xa < ya;
      return x.file_name < y.file_name;
    });
  });
  const SetupCardSummary& first = *open.front();
  if (!first.asked_at || first.asked_at->empty()) return SetupQuestionNone{};
  return SetupQuestionOpen{first.file_name, *first.asked_at};
}

}  // namespace qm::decisions
