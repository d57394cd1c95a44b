#include "core-lib/workers/questions/questions_watcher.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>

#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/held_rounds.h"
#include "core-lib/workers/questions/month_bounds.h"
#include "core-lib/integrations/agents/refusing_round.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/agents/sweeper.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/daemon_record.h"
#include "core-lib/services/granting_cards.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/registry_index/entities.h"
#include "core-lib/services/registry_index/period_close.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/round_permissions/answers.h"
#include "core-lib/services/round_permissions/card_pass.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "core-lib/services/vault/vault_identity.h"
#include "core-lib/services/vault_repo/vault_repo.h"
#include "base/atomic_write.h"
#include "base/optional_words.h"
#include "base/paths.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/text.h"
#include "core-lib/workers/questions/batch_closing.h"
#include "decisions/card_fields.h"
#include "decisions/text_tables.h"
#include "decisions/language.h"
#include "decisions/answer_attachment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/stamped_folder.h"

namespace qm::workers::questions {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

constexpr auto kPhotoCheck = std::chrono::seconds(10);
constexpr auto kBatchCloseEvery = std::chrono::seconds(60);
constexpr auto kRecoveryEvery = std::chrono::seconds(180);
constexpr auto kRecoveryNotBefore = std::chrono::seconds(120);
constexpr auto kRetryAfter = std::chrono::seconds(20);
constexpr std::uint32_t kMaxRetries = 5;
constexpr auto kKeepSettledEvery = std::chrono::seconds(60);
constexpr std::uint64_t kSettledLimitBytes = std::uint64_t{1} << 28;
constexpr std::string_view kSettledMark = "quillmoor settled cards 1\n";

bool whole_seconds_since(const std::optional<steady_clock::time_point>& at, steady_clock::time_point now,
                         std::chrono::seconds at_least) {
  return !at || std::chrono::duration_cast<std::chrono::seconds>(now - *at) >= at_least;
}

bool lies_under(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// The identity folders the configuration knows; none when it knows none or
// cannot be read (then every card counts).
std::optional<std::set<std::string>> known_identity_names() {
  auto config = config::load_config();
  if (!config) return std::nullopt;
  std::set<std::string> names;
  for (const auto& identity : config->identities)
    if (!identity.id.empty()) names.insert(identity.id);
  if (config->active_identity_id && !config->active_identity_id->empty()) names.insert(*config->active_identity_id);
  if (names.empty()) return std::nullopt;
  return names;
}

// Why the person's checkout is away from the branch vault sync keeps to
// (another branch, a detached HEAD, an operation git has in progress), as
// vault sync tells its pause; none while it is on it, while vault sync is
// off, or where the branch it keeps to is gone (it then keeps to the one
// checked out).
std::optional<std::string> persons_checkout_away(const fs::path& vault) {
  const auto config = config::load_config();
  if (!config || !config->vault_sync_commit) return std::nullopt;
  const auto branch = services::read_daemon_record(vault).vault_sync_branch;
  if (!branch) return std::nullopt;
  const auto repo = vault_repo::look_at_vault_repo(vault);
  if (!repo || !vault_repo::branch_exists(*repo, *branch)) return std::nullopt;
  return vault_repo::checkout_away_from(*repo, *branch);
}

// Whether a card that reads so, unchanged, would set nothing off when read
// again: open, or answered or set aside with its answer already taken by
// its round (or asked by none). A card whose answer grants a round's
// permission, a send, or an acceptance is read at every start, its
// settling finishing what a stop cut short.
bool reads_settled(const decisions::CardFields& fields) {
  const std::string status = fields.status.value_or("");
  if (status != "answered" && status != "dismissed") return true;
  if (fields.round_permission || fields.leaving_send || fields.accept_answer || fields.consent_recorded) return false;
  if (fields.picked_up_at) return true;
  return status == "dismissed" && !fields.asked_by.value_or("").starts_with("dreamer:");
}

std::optional<fs::path> settled_cards_file(const fs::path& vault) {
  auto dir = services::daemon_state_dir(vault);
  if (!dir) return std::nullopt;
  return *dir / "questions-settled-cards";
}

// The list: its mark, the vault's id, then each folder ("F", its device,
// inode and path) followed by its cards ("C", device, inode, size, the two
// times in nanoseconds, the name), one a line, fields split by tabs. A
// name or path that holds a tab or a line end is left out (read again).
template <typename Cards>
std::string settled_to_bytes(std::string_view vault_id, const Cards& cards) {
  std::string out(kSettledMark);
  out += fmt::format("V\t{}\n", vault_id);
  const auto plain = [](const std::string& s) { return s.find_first_of("\t\n") == std::string::npos; };
  std::optional<fs::path> folder;
  for (const auto& [path, card] : cards) {
    if (!card.firm) continue;
    const std::string name = path.filename().native(), parent = path.parent_path().native();
    if (!plain(name) || !plain(parent)) continue;
    if (folder != path.parent_path()) {
      folder = path.parent_path();
      out += fmt::format("F\t{}\t{}\t{}\n", card.folder.device, card.folder.inode, parent);
    }
    out += fmt::format("C\t{}\t{}\t{}\t{}\t{}\t{}\n", card.stamp.id.device, card.stamp.id.inode, card.stamp.size,
                       card.stamp.modified_ns, card.stamp.changed_ns, name);
  }
  return out;
}

template <typename Cards>
std::optional<Cards> settled_from_bytes(std::string_view bytes, std::string_view vault_id) {
  if (!bytes.starts_with(kSettledMark)) return std::nullopt;
  bytes.remove_prefix(kSettledMark.size());
  Cards cards;
  std::optional<std::pair<fs::path, platform::FileId>> folder;
  bool vault_seen = false;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    std::vector<std::string_view> f;
    for (std::string_view line = bytes.substr(0, end);;) {
      const std::size_t tab = line.find('\t');
      f.push_back(line.substr(0, tab));
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    bytes.remove_prefix(end + 1);
    const auto number = [](std::string_view text, auto& into) {
      const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), into);
      return ec == std::errc() && ptr == text.data() + text.size();
    };
    if (f.size() == 2 && f[0] == "V" && !vault_seen) {
      if (f[1] != vault_id) return std::nullopt;
      vault_seen = true;
      continue;
    }
    if (!vault_seen) return std::nullopt;
    if (f.size() == 4 && f[0] == "F") {
      platform::FileId id;
      if (!number(f[1], id.device) || !number(f[2], id.inode) || f[3].empty()) return std::nullopt;
      folder.emplace(fs::path(std::string(f[3])), id);
      continue;
    }
    if (f.size() != 7 || f[0] != "C" || !folder || f[6].empty()) return std::nullopt;
    typename Cards::mapped_type card;
    card.folder = folder->second;
    card.firm = true;
    if (!number(f[1], card.stamp.id.device) || !number(f[2], card.stamp.id.inode) || !number(f[3], card.stamp.size) ||
        !number(f[4], card.stamp.modified_ns) || !number(f[5], card.stamp.changed_ns))
      return std::nullopt;
    cards.insert_or_assign(folder->first / std::string(f[6]), card);
  }
  if (!vault_seen) return std::nullopt;
  return cards;
}

}  // namespace

QuestionsWatcher::QuestionsWatcher(WatcherOptions options) : options_(std::move(options)) {
  if (!options_.spawn)
    options_.spawn = [](const qm::rounds::SpawnRequest& r) { return qm::rounds::spawn_dreamer_session(r); };
  if (!options_.find_agent) options_.find_agent = [] { return agents::find_agent_cli(); };
  if (!options_.list_sessions) options_.list_sessions = [] { return agents::tmux_session_host()->list_sessions(); };
  if (!options_.session_done) options_.session_done = [](std::string_view s) { return agents::session_is_done(s); };
  if (!options_.sweeper_done) options_.sweeper_done = [] { return agents::sweeper_first_pass_done(); };
  if (!options_.delivery.now) options_.delivery.now = [] { return std::chrono::system_clock::now(); };
  options_.delivery.watcher_started = options_.delivery.now();
  const fs::path parent = options_.registry.parent_path();
  if (!parent.empty() && parent != options_.registry) {
    vault_ = parent;
    bookkeeping_ = parent / "Notes" / "bookkeeping";
  }
  revive_effects_ = ReviveEffects{.spawn = options_.spawn, .delivery = options_.delivery};
  started_at_ = steady_clock::now();
}

QuestionsWatcher::~QuestionsWatcher() { stop(); }

void QuestionsWatcher::start() {
  log::info(kWatcherLog, "Starting questions+bookkeeping watcher (poll every {}s) — registry: {}",
            std::chrono::duration_cast<std::chrono::seconds>(options_.period).count(), options_.registry.string());
  thread_ = std::thread([this] { run(); });
}

void QuestionsWatcher::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  join_revives();
  keep_settled(true);
}

void QuestionsWatcher::join_revives() {
  std::vector<ReviveJob> jobs;
  {
    std::lock_guard lock(revive_mutex_);
    jobs.swap(revives_);
  }
  for (ReviveJob& job : jobs)
    if (job.thread.joinable()) job.thread.join();
}

void QuestionsWatcher::run() {
  auto next = steady_clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Ticks that fell due during a long pass run back to back.
      wake_.wait_until(lock, next, [&] { return stopping_; });
      if (stopping_) return;
    }
    next += options_.period;
    if (!options_.gate || options_.gate->is_open()) pass();
  }
}

void QuestionsWatcher::run_job(std::function<void()> job) {
  std::lock_guard lock(revive_mutex_);
  // Finished jobs are joined here, so the list stays short.
  std::erase_if(revives_, [](ReviveJob& j) {
    if (!j.done->load()) return false;
    if (j.thread.joinable()) j.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  revives_.push_back({std::thread([job = std::move(job), done] {
                        job();
                        done->store(true);
                      }),
                      done});
}

std::optional<std::string> QuestionsWatcher::agent_program() const { return options_.find_agent(); }

bool QuestionsWatcher::under_bookkeeping(const fs::path& path) const {
  return bookkeeping_ && lies_under(path, *bookkeeping_);
}

void QuestionsWatcher::pass() {
  const auto now = steady_clock::now();
  if (vault_ && options_.slow_duties) slow_duties(now);

  if ((options_.sweeper_done() || now - started_at_ >= kRecoveryNotBefore) &&
      whole_seconds_since(last_recovery_, now, kRecoveryEvery)) {
    last_recovery_ = now;
    if (vault_) {
      RecoveryEffects effects{
          .list_sessions = options_.list_sessions,
          .session_done = options_.session_done,
          .find_agent = options_.find_agent,
          .now = options_.delivery.now,
          .steady_now = [] { return steady_clock::now(); },
          .start_revive =
              [this](const std::string& program, const RevivalRequest& request, std::vector<fs::path> cards) {
                start_revive(program, request, std::move(cards), false);
              }};
      recover_answers_taken_by_runs(options_.registry, options_.emit, last_revive_, effects, taken_mentions_);
    }
  }

  Changes found = look_at_folders();
  if (!kept_read_ && vault_) {
    kept_read_ = true;
    vault_id_ = services::read_vault_id(*vault_).value_or("");
    const auto file = settled_cards_file(*vault_);
    std::error_code ec;
    if (file && fs::exists(fs::symlink_status(*file, ec))) {
      auto bytes = platform::read_regular_file(*file, kSettledLimitBytes);
      if (bytes) kept_ = settled_from_bytes<SettledCards>(*bytes, vault_id_);
      if (!kept_)
        log::warn(kWatcherLog,
                  "The questions watcher's kept cards {} cannot be read{}; its first pass reads every card",
                  file->string(), bytes ? std::string() : " (" + bytes.error().display() + ")");
    }
  }
  if (kept_) leave_out_kept(found);
  std::vector<fs::path> changed, removed;
  for (const auto& [path, there] : found) (there ? changed : removed).push_back(path);
  cards_read_.fetch_add(static_cast<std::uint64_t>(
      std::count_if(changed.begin(), changed.end(), [&](const fs::path& p) { return !under_bookkeeping(p); })));
  // A card that no longer shows how it was settled (an older copy renamed
  // back over it, a rewrite, a checkout) gets that back before anything
  // reads it: the write is a change the next pass sees, and leaves alone.
  // While the person has checked out something else than vault sync's
  // branch, the cards are as that checkout has them: nothing is written
  // into it (a write would stop their way back), and the cards seen
  // meanwhile are looked at again once they are back.
  const bool away = vault_ && persons_checkout_away(*vault_);
  if (vault_) {
    for (const fs::path& path : changed)
      if (path.extension() == ".md" && !under_bookkeeping(path)) cards_to_restore_.insert(path);
    if (!away) {
      for (const fs::path& path : cards_to_restore_) (void)services::restore_settled_card(*vault_, path);
      cards_to_restore_.clear();
    }
  }

  bool indexed = true;
  if (!changed.empty() || !removed.empty()) indexed = index_and_announce(changed, removed);

  bool returned = false;
  {
    std::lock_guard lock(revive_mutex_);
    returned = !returned_.empty();
  }
  std::map<RevivalRequest, std::vector<fs::path>> by_round;
  std::set<RevivalRequest> to_revive;
  if (!changed.empty() || !removed.empty() || !held_answers_.empty() || !retries_.empty() || returned)
    answer_step(changed, by_round, to_revive);
  for (const RevivalRequest& request : to_revive) {
    auto node = by_round.extract(request);
    revive(request, node.empty() ? std::vector<fs::path>{} : std::move(node.mapped()));
  }
  note_settled(changed, removed, indexed);
  // A refused start tells the person the consent card is on their queue:
  // while consent is not given, the card stays there, whatever wrote it.
  if (vault_ && !away) (void)services::keep_consent_card_asked(*vault_);
  // The other cards that grant come back only when something other than
  // the person took them off the queue while the record still asks.
  if (vault_ && !away) (void)services::raise_removed_granting_cards(*vault_);
  // Changes the index has not taken yet are given again by the next pass.
  if (!indexed) pending_ = std::move(found);
  passes_.fetch_add(1);
}

std::vector<std::pair<fs::path, bool>> QuestionsWatcher::snapshot_folders() const {
  std::vector<std::pair<fs::path, bool>> out;
  for (fs::path& questions : vault::question_card_folders(options_.registry))
    out.emplace_back(std::move(questions), false);
  if (!bookkeeping_) return out;
  for (const fs::path& run : vault::period_close_run_folders(*bookkeeping_)) {
    out.emplace_back(run, true);
    out.emplace_back(run / "items", false);
  }
  return out;
}

void QuestionsWatcher::leave_out_kept(Changes& found) {
  // A card with no row (an index made again, a row that failed) is read.
  std::optional<std::set<std::string>> rows;
  if (options_.index) {
    auto guard = options_.index->blocking_read();
    if (!*guard) return;  // looked at again once the index is there
    rows.emplace();
    auto db = (*guard)->lock();
    auto stmt = db->prepare("SELECT file_path FROM entities WHERE entity_type = 'question'");
    while (stmt) {
      auto more = stmt->step();
      if (!more || !*more) break;
      if (auto path = stmt->text(0)) rows->insert(std::move(*path));
    }
  }
  std::size_t carried = 0;
  for (auto it = found.begin(); it != found.end();) {
    const auto kept = kept_->find(it->first);
    const auto stamp = look_stamps_.find(it->first);
    const auto folder = folder_ids_.find(it->first.parent_path());
    if (!it->second || kept == kept_->end() || stamp == look_stamps_.end() || folder == folder_ids_.end() ||
        kept->second.stamp != stamp->second || kept->second.folder != folder->second ||
        (rows && !rows->contains(it->first.string())) || under_bookkeeping(it->first)) {
      ++it;
      continue;
    }
    settled_.insert_or_assign(it->first, kept->second);
    look_stamps_.erase(it->first);
    it = found.erase(it);
    ++carried;
  }
  if (carried != kept_->size()) settled_changed_ = true;
  kept_.reset();
}

void QuestionsWatcher::note_settled(const std::vector<fs::path>& changed, const std::vector<fs::path>& removed,
                                    bool indexed) {
  if (indexed) {
    for (const fs::path& path : changed) {
      const auto stamp = look_stamps_.find(path);
      const auto folder = folder_ids_.find(path.parent_path());
      // Settled: read as one that sets nothing off, its row written,
      // nothing of it left to write back.
      if (stamp != look_stamps_.end() && folder != folder_ids_.end() && read_settled_.contains(path) &&
          !unindexed_.contains(path) && !cards_to_restore_.contains(path)) {
        settled_.insert_or_assign(path, SettledCard{.stamp = stamp->second,
                                                    .folder = folder->second,
                                                    .firm = !platform::stamped_within(stamp->second, look_tick_)});
        settled_changed_ = true;
      } else if (settled_.erase(path) > 0) {
        settled_changed_ = true;
      }
      look_stamps_.erase(path);
    }
    for (const fs::path& path : removed) {
      if (settled_.erase(path) > 0) settled_changed_ = true;
      look_stamps_.erase(path);
    }
  }
  read_settled_.clear();
  unindexed_.clear();
  keep_settled(false);
}

void QuestionsWatcher::keep_settled(bool now) {
  if (!vault_ || !settled_changed_) return;
  const auto at = steady_clock::now();
  if (!now && last_keep_ && at - *last_keep_ < kKeepSettledEvery) return;
  last_keep_ = at;
  const auto file = settled_cards_file(*vault_);
  if (!file) return;
  base::AtomicWriteOptions options;
  options.mode = 0600;
  Result<void> written = platform::make_private_folders(file->parent_path());
  if (written) written = base::write_file_atomically(*file, settled_to_bytes(vault_id_, settled_), options);
  if (!written) {
    log::warn(kWatcherLog, "The questions watcher's settled cards are not kept: {}", written.error().display());
    return;
  }
  settled_changed_ = false;
}

QuestionsWatcher::Changes QuestionsWatcher::look_at_folders() {
  Changes out;
  out.swap(pending_);
  look_tick_ = platform::file_clock_ns();
  const auto all_gone = [&](const fs::path& folder, const std::set<std::string>& names) {
    for (const std::string& name : names) out.insert_or_assign(folder / name, false);
  };
  std::set<fs::path, vault::PathBytesLess> looked;
  bool all_watched = true;
  for (const auto& [folder, run_only] : snapshot_folders()) {
    looked.insert(folder);
    const std::uint64_t stats_before = stamps_.stats();
    const platform::StampedFolders::Look look = stamps_.look(folder);
    // The folder's own stat is no file's.
    lookups_.fetch_add(stamps_.stats() - stats_before - 1);
    if (!look.opened) {
      if (auto known = known_.find(folder); known != known_.end()) {
        all_gone(folder, known->second);
        known_.erase(known);
      }
      continue;
    }
    if (look.out_of_watches)
      log::warn(kWatcherLog,
                "Questions watcher: the user's inotify watches ran out — cards with other names are checked at the "
                "pace of the round over every card kept");
    all_watched = all_watched && look.watched;
    std::set<std::string>& names = known_[folder];
    if (!look.changes.empty()) {
      if (const auto id = platform::file_id(folder))
        folder_ids_[folder] = *id;
      else
        folder_ids_.erase(folder);
    }
    for (const platform::StampedFolders::Change& change : look.changes) {
      if (run_only && change.name != "run.md") continue;
      if (change.stamp)
        names.insert(change.name);
      else
        names.erase(change.name);
      out.insert_or_assign(folder / change.name, change.stamp.has_value());
      if (change.stamp)
        look_stamps_.insert_or_assign(folder / change.name, *change.stamp);
      else
        look_stamps_.erase(folder / change.name);
    }
  }
  // A folder the snapshot no longer holds (its identity or period is no
  // longer one) takes its files with it, and is looked at afresh if it
  // comes back.
  for (auto it = known_.begin(); it != known_.end();) {
    if (looked.contains(it->first)) {
      ++it;
      continue;
    }
    all_gone(it->first, it->second);
    stamps_.forget(it->first);
    it = known_.erase(it);
  }
  every_folder_watched_ = all_watched;
  return out;
}

void QuestionsWatcher::slow_duties(steady_clock::time_point now) {
  restart_due_held_rounds();
  if (whole_seconds_since(last_photo_check_, now, kPhotoCheck)) {
    last_photo_check_ = now;
    start_rounds_after_photos();
  }
  if (whole_seconds_since(last_batch_close_, now, kBatchCloseEvery)) {
    last_batch_close_ = now;
    close_settled_draft_batches(*vault_);
  }
  // Cards raised before the daemon kept their records are asked again, once
  // a run: an answer to one of them grants nothing.
  if (!unrecorded_asked_again_) {
    unrecorded_asked_again_ = true;
    raise_refused_permission_cards(true);
  }
  if (services::round_permissions::refused_requests_waiting(*vault_)) raise_refused_permission_cards(false);
}

bool QuestionsWatcher::index_and_announce(const std::vector<fs::path>& changed, const std::vector<fs::path>& removed) {
  log::debug(kWatcherLog, "Questions watcher: {} added/modified, {} removed", changed.size(), removed.size());
  if (!options_.index) return true;
  bool questions_changed = false, period_close_changed = false;
  {
    auto guard = options_.index->blocking_read();
    if (!*guard) {
      log::debug(kWatcherLog, "Watcher: registry index not initialized yet");
      return false;
    }
    index::RegistryIndex& idx = **guard;
    // The cards are read before the index is locked; the rows of the whole
    // pass are then written in one transaction, each in a savepoint of its
    // own, so a row that fails is logged and left out and the rest commit.
    std::vector<Result<std::optional<index::EntityRow>>> rows;
    rows.reserve(changed.size());
    for (const fs::path& path : changed) {
      const bool books = under_bookkeeping(path);
      (books ? period_close_changed : questions_changed) = true;
      rows.push_back(books ? Result<std::optional<index::EntityRow>>(std::nullopt) : index::read_entity_row(idx, path));
    }
    for (const fs::path& path : removed) (under_bookkeeping(path) ? period_close_changed : questions_changed) = true;
    auto db = idx.lock();
    auto pass = base::sqlite::Transaction::begin(*db);
    const auto in_savepoint = [&](const auto& write) -> Result<void> {
      if (auto opened = db->execute("SAVEPOINT watcher_card"); !opened) return opened;
      auto done = write();
      (void)db->execute(done ? "RELEASE watcher_card" : "ROLLBACK TO watcher_card; RELEASE watcher_card");
      return done;
    };
    for (std::size_t i = 0; i < changed.size(); ++i) {
      const fs::path& path = changed[i];
      auto done = in_savepoint([&]() -> Result<void> {
        if (under_bookkeeping(path)) return index::write_period_close_rows(*db, path);
        return index::put_card_row(*db, path, rows[i]);
      });
      if (!done) log::warn(kWatcherLog, "Watcher: failed to index {}: {}", path.string(), done.error().display());
      if (!done || !rows[i]) unindexed_.insert(path);
      // Named once a change: the card stays out of every list until it reads
      // as a card again.
      if (!rows[i])
        log::warn(kWatcherLog, "Watcher: {} reads as no question card, so it is listed nowhere: {}", path.string(),
                  rows[i].error().display());
    }
    for (const fs::path& path : removed) {
      auto done = in_savepoint([&]() -> Result<void> {
        if (!under_bookkeeping(path)) return index::delete_entity_rows(*db, path);
        return index::delete_period_close_rows(*db, path);
      });
      if (!done) log::warn(kWatcherLog, "Watcher: failed to remove {}: {}", path.string(), done.error().display());
    }
    if (!pass) {
      log::warn(kWatcherLog, "Watcher: the pass's rows were written one by one: {}", pass.error().display());
    } else if (auto committed = pass->commit(); !committed) {
      // Nothing of the pass was kept: its changes are seen again next pass.
      log::warn(kWatcherLog, "Watcher: failed to commit the pass's rows: {}", committed.error().display());
      return false;
    }
  }
  if (!options_.emit) return true;
  if (questions_changed) {
    json::Value payload = json::Value::object();
    json::Value added = json::Value::array(), gone = json::Value::array();
    for (const fs::path& p : changed)
      if (!under_bookkeeping(p)) added.push_back(base::lossy_utf8(p.native()));
    for (const fs::path& p : removed)
      if (!under_bookkeeping(p)) gone.push_back(base::lossy_utf8(p.native()));
    payload["added_or_modified"] = std::move(added);
    payload["removed"] = std::move(gone);
    options_.emit("questions-changed", std::move(payload));
  }
  if (period_close_changed) options_.emit("period-close-progress", json::Value::object());
  return true;
}

void QuestionsWatcher::deliver(const fs::path& card, std::map<RevivalRequest, std::vector<fs::path>>& by_round,
                               std::set<RevivalRequest>& to_revive) {
  if (auto request = deliver_card_answer(card, handled_, options_.delivery)) {
    by_round[*request].push_back(card);
    to_revive.insert(*request);
  }
}

void QuestionsWatcher::answer_step(const std::vector<fs::path>& changed,
                                   std::map<RevivalRequest, std::vector<fs::path>>& by_round,
                                   std::set<RevivalRequest>& to_revive) {
  {
    // Cards of a revive that did not start wait for the next window.
    std::lock_guard lock(revive_mutex_);
    for (auto& [request, cards] : returned_) {
      auto& held = held_answers_[request];
      held.insert(held.end(), cards.begin(), cards.end());
    }
    returned_.clear();
  }
  const auto names = known_identity_names();
  std::vector<fs::path> counting;
  for (const fs::path& path : changed) {
    if (under_bookkeeping(path)) continue;
    if (!vault::question_card_in_scope(path, names)) continue;
    counting.push_back(path);
  }
  for (const fs::path& card : counting) {
    // Only an answered card can carry an answer to apply; reading it first
    // keeps a first pass over many cards from loading the ledger per card.
    auto text = base::read_bounded(card, base::FileKind::note);
    if (!text) continue;
    // A bill card a round raised is shown, answered and paid from the
    // daemon's record of it, kept while it waits for its answer.
    if (vault_) {
      if (auto followed = services::follow_open_card(*vault_, card, *text); !followed)
        log::warn(kWatcherLog, "{}: {}", card.string(), followed.error().display());
    }
    const decisions::CardFields fields = decisions::read_card_fields(*text);
    if (reads_settled(fields)) read_settled_.insert(card);
    if (vault_) {
      if (fields.status == "answered") {
        if (fields.round_permission) (void)services::round_permissions::apply_round_permission_answer(*vault_, card);
        services::record_consent_answer(card, *vault_);
        if (options_.on_answered_card) options_.on_answered_card(card);
      }
    }
    deliver(card, by_round, to_revive);
  }
  const auto now = steady_clock::now();
  for (auto it = held_answers_.begin(); it != held_answers_.end();) {
    if (!revive_window_passed(last_revive_, it->first.cadence, now)) {
      ++it;
      continue;
    }
    const std::vector<fs::path> cards = std::move(it->second);
    it = held_answers_.erase(it);
    for (const fs::path& card : cards) {
      if (auto text = base::read_bounded(card, base::FileKind::note))
        if (auto slug = decisions::read_card_fields(*text).slug) handled_.erase(*slug);
      deliver(card, by_round, to_revive);
    }
  }
  for (auto it = retries_.begin(); it != retries_.end();) {
    if (std::chrono::duration_cast<std::chrono::seconds>(now - it->second) < kRetryAfter) {
      ++it;
      continue;
    }
    const fs::path card = it->first;
    it = retries_.erase(it);
    deliver(card, by_round, to_revive);
  }
  for (const fs::path& card : take_failed_deliveries()) {
    if (++tries_[card] > kMaxRetries) {
      log::warn(kWatcherLog, "Gave up delivering the answer in {} after {} tries", card.string(), kMaxRetries);
      continue;
    }
    retries_[card] = now;
  }
}

void QuestionsWatcher::revive(const RevivalRequest& request, std::vector<fs::path> cards) {
  const auto now = steady_clock::now();
  if (!revive_window_passed(last_revive_, request.cadence, now)) {
    log::info(kWatcherLog,
              "Answer for '{}' landed within 180 s of the last revive — holding it until the window passes",
              request.cadence);
    auto& held = held_answers_[request];
    held.insert(held.end(), cards.begin(), cards.end());
    return;
  }
  if (!vault_) return;
  // The window starts whether or not a round can be started, so a machine
  // without the agent is told once per window, and the answers wait.
  last_revive_[request.cadence] = now;
  const auto program = agent_program();
  if (!program) {
    log::warn(kWatcherLog,
              "Answer landed for '{}' but no live session and the engine's CLI (claude or codex) was not found — "
              "cannot revive",
              request.cadence);
    auto& held = held_answers_[request];
    held.insert(held.end(), cards.begin(), cards.end());
    return;
  }
  log::info(kWatcherLog, "No live dreamer session for '{}' — spawning one so the fresh answer is applied",
            request.cadence);
  if (options_.emit) {
    json::Value payload = json::Value::object();
    payload["cadence"] = request.cadence;
    payload["reason"] = "answer-revive";
    options_.emit("dreamer-trigger-started", std::move(payload));
  }
  start_revive(*program, request, std::move(cards), true);
}

void QuestionsWatcher::start_revive(const std::string& program, const RevivalRequest& request,
                                    std::vector<fs::path> cards, bool hold_on_failure) {
  run_job([this, program, request, cards = std::move(cards), hold_on_failure] {
    const bool taken = revive_round_with_answers(*vault_, program, options_.emit, request, cards, revive_effects_);
    if (taken || !hold_on_failure) return;
    std::lock_guard lock(revive_mutex_);
    returned_.emplace_back(request, cards);
  });
}

void QuestionsWatcher::restart_due_held_rounds() {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(options_.delivery.now().time_since_epoch()).count();
  const auto held = agents::held_rounds_snapshot();
  if (std::none_of(held.begin(), held.end(), [&](const auto& h) { return h.next_try <= now; })) return;
  auto config = config::load_config();
  const bool claude = !config || config->agent_harness != models::AgentHarnessKind::codex;
  if (claude && !agents::read_claude_account()) return;
  for (const models::HeldRound& round : agents::due_held_rounds(now)) {
    const auto program = agent_program();
    if (!program) {
      log::warn(kWatcherLog, "held round {} could not start again: the engine's CLI was not found", round.cadence);
      continue;
    }
    log::info(kWatcherLog, "starting held round {} again (attempt {}, held since {})",
              base::words_with(round.cadence, {{"", round.period}, {"map", round.map}}), round.attempts, round.since);
    run_job([this, program = *program, round] {
      auto said = options_.spawn({.vault = *vault_,
                                  .agent_program = program,
                                  .period = round.period,
                                  .map = round.map,
                                  .cadence = round.cadence,
                                  .emit = options_.emit});
      if (!said)
        log::warn(kWatcherLog, "held round {} did not start again: {}",
                  base::words_with(round.cadence, {{"map", round.map}}), said.error().display());
    });
  }
}

void QuestionsWatcher::start_rounds_after_photos() {
  std::vector<models::HeldRound> waiting;
  for (const models::HeldRound& h : agents::held_rounds_snapshot())
    if (h.reason == "captions") waiting.push_back(h);
  if (waiting.empty()) return;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(options_.delivery.now().time_since_epoch()).count();
  for (const models::HeldRound& round : waiting) {
    if (!round.period) continue;
    std::uint32_t left = 0, total = 0;
    if (const auto window = month_bounds(*round.period); window && options_.index) {
      auto guard = options_.index->blocking_read();
      if (*guard)
        if (auto photos = index::photo_items_in_range(**guard, window->first, window->second)) {
          left = static_cast<std::uint32_t>(photos->waiting.size());
          total = photos->total;
        }
    }
    const agents::CaptionProgress progress{.left = left, .total = total, .now = now};
    const auto verdict = agents::check_captions_hold(round.cadence, *round.period, progress);
    if (verdict != agents::CaptionsHoldVerdict::all_described && verdict != agents::CaptionsHoldVerdict::gave_up)
      continue;
    log::info(kWatcherLog, "monthly {}: photos {} ({} of {} not described); starting it", *round.period,
              verdict == agents::CaptionsHoldVerdict::all_described ? "described" : "as they will get", left, total);
    const auto program = agent_program();
    if (!program) {
      log::warn(kWatcherLog, "monthly {} could not start: the engine's CLI was not found", *round.period);
      // The hold stays until a round can start.
      agents::hold_round(round.cadence, *round.period, progress);
      continue;
    }
    run_job([this, program = *program, round, progress] {
      auto said = options_.spawn({.vault = *vault_,
                                  .agent_program = program,
                                  .period = round.period,
                                  .cadence = round.cadence,
                                  .emit = options_.emit});
      if (said) return;
      log::warn(kWatcherLog, "monthly {} did not start after waiting for its photos: {}", *round.period,
                said.error().display());
      agents::hold_round(round.cadence, *round.period, progress);
    });
  }
}

void QuestionsWatcher::raise_refused_permission_cards(bool unrecorded) {
  auto config = config::load_config();
  const auto questions =
      config ? vault::identity_questions_dir(options_.registry, config->active_identity_id.value_or("")) : std::nullopt;
  if (!questions) {
    if (!unrecorded)
      log::warn(kWatcherLog, "round permissions: no active identity, so no questions folder; refusals stay queued");
    return;
  }
  const auto locale = decisions::text_locale_of_setting(config->locale);
  if (unrecorded) {
    (void)services::round_permissions::raise_unrecorded_round_permission_cards(*vault_, *questions, locale);
    return;
  }
  const std::size_t written = services::round_permissions::raise_round_permission_cards(*vault_, *questions, locale,
                                                                                        true, agents::refusing_round);
  if (written > 0)
    log::info(kWatcherLog, "round permissions: {} new card(s) asking whether rounds may do what they were refused",
              written);
}

}  // namespace qm::workers::questions
