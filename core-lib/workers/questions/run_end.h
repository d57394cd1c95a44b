// What happens to the answers a run took when the run ends: the cards it
// took are stamped `run_ended_at`, and answers typed into it while it was
// finishing are shown to it once more before it may end.
//
//   auto marked = mark_run_ended_on_cards(registry, "tf-dreamer-weekly-...", now);
//   auto late = answers_picked_up_at_run_end(questions, run, now);
//   if (auto notice = run_end_answer_notice(late, now)) return *notice;   // not ended
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::workers::questions {

// Stamps `run_ended_at` on every card whose `taken_by_run` is exactly the
// session and that has no end yet; gives the number of cards marked. An
// empty session name marks nothing.
std::size_t mark_run_ended_on_cards(const std::filesystem::path& registry, std::string_view session,
                                    std::chrono::system_clock::time_point ended);

struct PickedUpAnswer {
  std::filesystem::path card;
  std::string slug;
  std::string question;
  std::string answer;
};

// Answered cards directly in the folder that the run picked up at most 120 s
// ago and that were not yet shown at a run end, sorted by slug.
std::vector<PickedUpAnswer> answers_picked_up_at_run_end(const std::filesystem::path& questions, std::string_view run,
                                                         std::chrono::system_clock::time_point now);

// The notice that keeps the run going, with each answer; stamps each card
// `seen_at_completion`. None for no answers.
std::optional<std::string> run_end_answer_notice(const std::vector<PickedUpAnswer>& answers,
                                                 std::chrono::system_clock::time_point now);

}  // namespace qm::workers::questions
