// The pre-send review pass and the send check of a growth-map record (a
// draft, booking or CRM write under Notes/lurewell/maps/<map>/...), run by
// the daemon. The pass refuses records that may not go out at all, has a
// separate reviewer read the record (the reviewer itself is a step the
// caller gives), checks its answer, writes the review into the record and
// keeps its own record of what it wrote (review_store.h); the send check
// trusts a record's review only against that.
//
//   ReviewPassSteps steps{.reviewer = run_the_agent, .company_opt_out = ask_the_register};
//   auto reply = run_review_pass(vault, "Notes/lurewell/maps/shop/drafts/a.md", steps);
//   auto ready = review_send_check(vault, "Notes/lurewell/maps/shop/drafts/a.md", steps);
//
// A record that holds a key, a token, a credential path or a listing of a
// home folder is blocked before any reviewer reads it, and never ready.
// Blocking: it reads and writes vault files and waits for the reviewer.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "decisions/lwf_review/lwf_review.h"
#include "platform/error.h"

namespace qm::services {

struct ReviewPassSteps {
  // The reviewer's answer text for the prompt, run in the vault root.
  std::function<Result<std::string>(const std::filesystem::path& vault, const std::string& prompt)> reviewer;
  // Whether the organisation has opted out of marketing; none when unknown.
  std::function<std::optional<bool>(const std::filesystem::path& vault,
                                    const decisions::review::CompanyIdentity& company)>
      company_opt_out;
  // The local time "YYYY-MM-DDTHH:MM"; review_timestamp when not given.
  std::function<std::string()> now;
  // The person's home folder for the secret check; platform's when empty.
  std::string home;
};

// The local time now as "YYYY-MM-DDTHH:MM".
std::string review_timestamp();

// The map slug of a record path, or why it is not one.
Result<std::string> review_record_map(std::string_view path);

// The pass's reply: {status, reviewed_at, words, checked, doubts, card_note,
// blocked: null}, or {status: "blocked", blocked: reason}; a failure with
// its text otherwise.
Result<json::Value> run_review_pass(const std::filesystem::path& vault, std::string_view path,
                                    const ReviewPassSteps& steps);

// {ready: true} or {ready: false, why}.
Result<json::Value> review_send_check(const std::filesystem::path& vault, std::string_view path,
                                      const ReviewPassSteps& steps);

}  // namespace qm::services
