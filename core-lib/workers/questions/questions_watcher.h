// The questions watcher: every 2 seconds, on a thread of its own, it notices
// which question cards and period-close records were added, changed or
// removed, keeps the registry index in step, announces the change, and
// carries each fresh answer into the round that asked, starting the round
// again when it is gone (once per cadence in 180 s). On the same loop it
// retries held rounds, starts rounds that waited for their month's photo
// captions, turns refused agent requests into permission cards and hands
// answers that a dead run took to a new run.
//
//   QuestionsWatcher watcher({.registry = vault / "Registry", .emit = emit, .index = slot});
//   watcher.start();
//   ...
//   watcher.stop();    // the pass under way and the revives it started end first
//
// Nothing is lost across restarts: a card answered and not yet taken is
// found again by the first pass (every card counts as added then, but for
// those kept as settled below), and the stamps on the cards keep an answer
// from being typed twice. The cards read and found settled (open, or with
// their answer taken and nothing of them waiting) are kept by their stamps in the daemon's private state
// of the vault, so a restart's first pass reads again only the cards that
// moved, came or have no row since; a kept list that cannot be trusted
// (damaged, another vault's, a folder put in another's place) reads all.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core-lib/runtime/sync.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/vault/question_cards.h"
#include "core-lib/workers/questions/answer_recovery.h"
#include "core-lib/workers/questions/card_delivery.h"
#include "core-lib/workers/questions/revive.h"
#include "core-lib/workers/worker_gate.h"
#include "platform/stamped_folder.h"

namespace qm::workers::questions {

using IndexSlot = runtime::AsyncRwLock<index::RegistryIndexHandle>;

struct WatcherOptions {
  std::filesystem::path registry;
  EventSink emit = nullptr;
  std::shared_ptr<IndexSlot> index = nullptr;
  std::shared_ptr<WorkerGate> gate = nullptr;
  std::chrono::milliseconds period = std::chrono::seconds(2);
  // Typing, session lists and the clock of deliveries.
  DeliveryEffects delivery = default_delivery_effects();
  // The round launcher.
  std::function<Result<qm::rounds::SpawnedRound>(const qm::rounds::SpawnRequest&)> spawn = nullptr;
  // The coding agent's program; none when it is not installed.
  std::function<std::optional<std::string>()> find_agent = nullptr;
  // Every multiplexer session (the recovery's view of live runs).
  std::function<Result<std::vector<std::string>>()> list_sessions = nullptr;
  std::function<bool(std::string_view)> session_done = nullptr;
  // Whether the session sweeper finished its first sweep.
  std::function<bool()> sweeper_done = nullptr;
  // The slow duties (held rounds, photo waits, refused requests); on by
  // default.
  bool slow_duties = true;
  // Given each card found answered, after the permission and consent
  // answers are applied (null: nothing more).
  std::function<void(const std::filesystem::path& card)> on_answered_card = nullptr;
};

class QuestionsWatcher {
 public:
  explicit QuestionsWatcher(WatcherOptions options);
  ~QuestionsWatcher();
  QuestionsWatcher(const QuestionsWatcher&) = delete;
  QuestionsWatcher& operator=(const QuestionsWatcher&) = delete;

  void start();
  void stop();

  // One pass (the thread calls it; tests call it directly).
  void pass();
  // Waits for the revives started so far to end.
  void join_revives();
  std::uint64_t passes() const { return passes_.load(); }
  // The card and record files looked up (by a stat each) so far: a pass
  // after nothing moved looks up none.
  std::uint64_t lookups() const { return lookups_.load(); }
  // The cards handed to the passes' readers so far: a restart on cards kept
  // as settled hands over none of them.
  std::uint64_t cards_read() const { return cards_read_.load(); }
  // Whether every folder of the last pass is watched (else it is read whole
  // at each pass). Read between passes only.
  bool watches_every_folder() const { return every_folder_watched_; }

 private:
  void run();
  void slow_duties(std::chrono::steady_clock::time_point now);
  // What changed since the last pass: each file's latest word, there
  // (true) or gone, in path order.
  using Changes = std::map<std::filesystem::path, bool, vault::PathBytesLess>;
  Changes look_at_folders();
  // The folders of the snapshot, in the order a pass looks at them, each
  // with whether it is a period's run folder, of which run.md alone counts.
  std::vector<std::pair<std::filesystem::path, bool>> snapshot_folders() const;
  bool index_and_announce(const std::vector<std::filesystem::path>& changed,
                          const std::vector<std::filesystem::path>& removed);
  void answer_step(const std::vector<std::filesystem::path>& changed,
                   std::map<RevivalRequest, std::vector<std::filesystem::path>>& by_round,
                   std::set<RevivalRequest>& to_revive);
  void deliver(const std::filesystem::path& card,
               std::map<RevivalRequest, std::vector<std::filesystem::path>>& by_round,
               std::set<RevivalRequest>& to_revive);
  void revive(const RevivalRequest& request, std::vector<std::filesystem::path> cards);
  void restart_due_held_rounds();
  void start_rounds_after_photos();
  // The refusals waiting; or, `unrecorded`, the cards the ledger still
  // asks about that have no record of the daemon's.
  void raise_refused_permission_cards(bool unrecorded);
  // Runs `job` on a thread of its own, joined by stop().
  void run_job(std::function<void()> job);
  void start_revive(const std::string& program, const RevivalRequest& request, std::vector<std::filesystem::path> cards,
                    bool hold_on_failure);
  std::optional<std::string> agent_program() const;
  bool under_bookkeeping(const std::filesystem::path& path) const;
  // The first pass leaves out of `found` the cards kept as settled whose
  // stamp and folder are still those kept and whose row the index holds.
  void leave_out_kept(Changes& found);
  // Which of the pass's cards are now settled; the list kept at most once
  // a minute, and at once when `now`.
  void note_settled(const std::vector<std::filesystem::path>& changed,
                    const std::vector<std::filesystem::path>& removed, bool indexed);
  void keep_settled(bool now);

  WatcherOptions options_;
  std::optional<std::filesystem::path> vault_;
  std::optional<std::filesystem::path> bookkeeping_;
  ReviveEffects revive_effects_;

  // The cards and period-close records folder by folder, each file judged
  // by its whole stamp and told by the folders' change events (a folder
  // whose events cannot be had, or were lost, is listed whole).
  platform::StampedFolders stamps_{{.suffix = ".md", .follow_links = true}};
  // The files of each folder looked at, so that a folder gone or left out
  // is told file by file.
  std::map<std::filesystem::path, std::set<std::string>, vault::PathBytesLess> known_;
  // Changes seen that a pass could not give the index yet.
  Changes pending_;
  bool every_folder_watched_ = false;
  std::atomic<std::uint64_t> lookups_{0};
  std::chrono::steady_clock::time_point started_at_{};
  std::optional<std::chrono::steady_clock::time_point> last_photo_check_, last_recovery_, last_batch_close_;
  ReviveTimes last_revive_;
  TakenMentions taken_mentions_{&stamps_};
  std::map<RevivalRequest, std::vector<std::filesystem::path>> held_answers_;
  std::set<std::string> handled_;
  // Cards changed while the person's checkout was away, looked at for a
  // write-back once they are back.
  std::set<std::filesystem::path> cards_to_restore_;
  // A card read and found settled, by the stamp it was read at and its
  // folder's identity; `firm` when the stamp cannot hide a later write.
  struct SettledCard {
    platform::FileStamp stamp;
    platform::FileId folder;
    bool firm = false;
  };
  using SettledCards = std::map<std::filesystem::path, SettledCard, vault::PathBytesLess>;
  SettledCards settled_;
  std::optional<SettledCards> kept_;  // as the last daemon left them, until the first pass
  bool kept_read_ = false, settled_changed_ = false;
  std::string vault_id_;
  std::optional<std::chrono::steady_clock::time_point> last_keep_;
  // This pass's looks: the file clock before them, each change's stamp,
  // each folder's identity; the cards read as settled, the cards whose row
  // could not be written.
  long long look_tick_ = 0;
  std::map<std::filesystem::path, platform::FileStamp, vault::PathBytesLess> look_stamps_;
  std::map<std::filesystem::path, platform::FileId, vault::PathBytesLess> folder_ids_;
  std::set<std::filesystem::path, vault::PathBytesLess> read_settled_, unindexed_;
  std::atomic<std::uint64_t> cards_read_{0};
  bool unrecorded_asked_again_ = false;
  std::map<std::filesystem::path, std::chrono::steady_clock::time_point> retries_;
  std::map<std::filesystem::path, std::uint32_t> tries_;

  // Revives run on threads of their own; a failed one gives its cards back.
  struct ReviveJob {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex revive_mutex_;
  std::vector<ReviveJob> revives_;
  std::vector<std::pair<RevivalRequest, std::vector<std::filesystem::path>>> returned_;

  std::atomic<std::uint64_t> passes_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qm::workers::questions
