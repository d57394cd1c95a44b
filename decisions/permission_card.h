// The question card that asks the person whether unattended rounds may do
// what they were refused from now on, and the person's answer.
//
//   auto rules = rules_to_offer(request);            // suggestions, else one narrow rule
//   std::string slug = permission_card_slug(*rules);  // "round-permission-" + 10 hex digits
//   PermissionAnswer a = parse_permission_answer("Allow!");
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/round_permission.h"
#include "decisions/text_tables.h"

namespace qm::decisions {

enum class PermissionAnswer { allow, not_now, never };

struct PermissionAnswerLabels {
  std::string allow;
  std::string not_now;
  std::string never;
  friend bool operator==(const PermissionAnswerLabels&, const PermissionAnswerLabels&) = default;
};

// The one narrow rule for a request. For a shell command: the command
// itself, or a prefix of its first plain words followed by ":*" when the
// command goes on; where that prefix rule would not be fine on its own, the
// exact command.
std::optional<std::string> rule_for_request(const RefusedRequest& request);
std::optional<std::vector<std::string>> rules_to_offer(const RefusedRequest& request);
std::string permission_card_slug(const std::vector<std::string>& rules);
PermissionAnswerLabels permission_answer_labels(const TextLocale& locale);
std::string permission_card_question(std::optional<std::string_view> why, const TextLocale& locale);
PermissionAnswer parse_permission_answer(std::string_view answer);
// The text delivered into the round once the person answered; credentials
// in `what` are masked.
std::string permission_answer_text(PermissionAnswer answer, bool saved, std::string_view what,
                                   const std::vector<std::string>& rules);

}  // namespace qm::decisions
