// Answers that a run took and then lost: a run that died before it finished
// (crash, quit, reboot, reaped) leaves its card stamped as taken, so normal
// delivery never looks at it again. The recovery pass hands such answers to
// a new run of the same round (twice at most), marks the answers of runs
// that did finish, and gives up after the second new run.
//
//   TakenMentions mentions;  // kept from one pass to the next
//   recover_answers_taken_by_runs(registry, emit, last_revive, effects, mentions);
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/vault/question_cards.h"
#include "core-lib/workers/questions/revive.h"
#include "platform/stamped_folder.h"

namespace qm::workers::questions {

using ReviveTimes = std::map<std::string, std::chrono::steady_clock::time_point>;

// True when the cadence has no revive in the map or its last one is at
// least 180 whole seconds old.
bool revive_window_passed(const ReviveTimes& last_revive, std::string_view cadence,
                          std::chrono::steady_clock::time_point now);

// True when the card's text mentions "taken_by_run" at all.
bool card_mentions_taken_by_run(const std::filesystem::path& card);

// Which question cards mention "taken_by_run", kept from one recovery pass
// to the next: a card is read again only when its folder's stamps tell
// that it changed (platform::StampedFolders: its events, and its rounds for
// a second name given elsewhere), so a pass over tens of thousands of
// cards at rest reads and stats none of them. Given the watcher's own
// stamps it looks through a reader of its own of them, and their looks'
// stats serve both; otherwise through stamps of its own. Links are no
// cards.
class TakenMentions {
 public:
  explicit TakenMentions(platform::StampedFolders* stamps = nullptr);
  ~TakenMentions();
  TakenMentions(const TakenMentions&) = delete;
  TakenMentions& operator=(const TakenMentions&) = delete;
  // The cards of the registry whose text mentions it, in path order.
  std::vector<std::filesystem::path> cards(const std::filesystem::path& registry);

 private:
  std::unique_ptr<platform::StampedFolders> own_;
  platform::StampedFolders* stamps_ = nullptr;
  std::optional<platform::StampedFolders::Reader> reader_;
  // By folder looked at: the names of its cards that mention it.
  std::map<std::filesystem::path, std::set<std::string>, vault::PathBytesLess> mentions_;
};

struct RecoveryEffects {
  std::function<Result<std::vector<std::string>>()> list_sessions;  // every multiplexer session
  std::function<bool(std::string_view session)> session_done;
  std::function<std::optional<std::string>()> find_agent;
  std::function<std::chrono::system_clock::time_point()> now;
  std::function<std::chrono::steady_clock::time_point()> steady_now;
  // Starts the revive without waiting for it.
  std::function<void(const std::string& agent_program, const RevivalRequest& request,
                     std::vector<std::filesystem::path> cards)>
      start_revive;
};

void recover_answers_taken_by_runs(const std::filesystem::path& registry, const EventSink& emit,
                                   ReviveTimes& last_revive, const RecoveryEffects& effects, TakenMentions& mentions);

}  // namespace qm::workers::questions
