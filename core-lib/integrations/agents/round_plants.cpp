#include "core-lib/integrations/agents/round_plants.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "codec/codec.h"
#include "core-lib/integrations/agents/agent_sandbox.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/planted_kinds.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/maps/wakeups.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/round_places.h"
#include "base/text.h"
#include "decisions/text_rules.h"
#include "platform/entry_move.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/tree_watch.h"

namespace qm::agents {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRoundPlantsLog = "quillmoor::integrations::agents::round_plants";
constexpr std::uint64_t kPlantRecordLimit = 16 * 1024 * 1024;
constexpr std::uint64_t kMovedListLimit = 4 * 1024 * 1024;
constexpr std::string_view kMovedList = "moved.jsonl";
constexpr std::int64_t kQuarantineKeptSeconds = 30 * 24 * 3600;
// Below the quarantine's folder of a move, what lay outside the vault.
constexpr std::string_view kOutsideVault = "outside-the-vault";

std::optional<fs::path> records_folder() {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / "round-plants";
}

std::string stamp_now() {
  // "2025-03-01T08-15-00Z": a folder name without a colon.
  std::string text = utils::now_utc_seconds_text();
  std::replace(text.begin(), text.end(), ':', '-');
  return text;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void append_moved(const fs::path& vault, const QuarantinedEntry& moved) {
  auto folder = quarantine_folder(vault);
  if (!folder) return;
  auto list = platform::AppendFile::open(*folder / kMovedList);
  if (list) (void)list->append(codec::to_json_text(moved) + "\n");
}

std::vector<RoundPlantRecord> read_records(const std::optional<fs::path>& folder = records_folder()) {
  std::vector<RoundPlantRecord> out;
  if (!folder) return out;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(*folder, ec)) {
    if (entry.path().extension() != ".json") continue;
    auto text = platform::read_regular_file(entry.path(), kPlantRecordLimit);
    if (!text) continue;
    auto record = codec::read_from_text<RoundPlantRecord>(*text);
    if (!record || record->session + ".json" != entry.path().filename().string()) {
      log::warn(kRoundPlantsLog, "round plants: {} is no record of a round — left alone", entry.path().string());
      continue;
    }
    out.push_back(std::move(*record));
  }
  std::sort(out.begin(), out.end(),
            [](const RoundPlantRecord& a, const RoundPlantRecord& b) { return a.started_at < b.started_at; });
  return out;
}

std::vector<RoundPlantRecord> rounds_on(const fs::path& vault,
                                        const std::optional<fs::path>& folder = records_folder()) {
  std::vector<RoundPlantRecord> rounds;
  for (RoundPlantRecord& r : read_records(folder)) {
    if (fs::path(r.vault) == vault) rounds.push_back(std::move(r));
  }
  return rounds;
}

// The folders that hold one folder per round, named for it: what lies
// below one is that round's alone.
std::vector<fs::path> per_round_parents(const fs::path& vault) {
  std::vector<fs::path> out;
  for (const fs::path& folder :
       {utils::rounds_logs_folder_path(), round_agent_homes_folder_path(), done_files_folder_path(),
        services::round_permissions::hook_drop_folder(vault), services::round_wakeups_folder(vault)}) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(folder, ec);
    if (!ec && !real.empty()) out.push_back(real);
  }
  return out;
}

bool lies_at_or_below(const fs::path& path, const fs::path& folder) {
  const std::string& a = path.native();
  const std::string& b = folder.native();
  return a.size() >= b.size() && a.compare(0, b.size(), b) == 0 && (a.size() == b.size() || a[b.size()] == '/');
}

// The places rounds on a vault may write, worked out once for a judgement.
struct VaultPlaces {
  fs::path vault;
  std::vector<RoundPlace> places;
  std::vector<fs::path> own_parents;

  static VaultPlaces of(const fs::path& vault) {
    return {vault, round_places_among(vault, round_writable_folders(vault)), per_round_parents(vault)};
  }

  // The entry's full path and its place, from the name it is recorded by.
  std::optional<std::pair<fs::path, const RoundPlace*>> locate(const std::string& name) const {
    const fs::path full = fs::path(name).is_absolute() ? fs::path(name) : vault / name;
    for (const RoundPlace& place : places)
      if (lies_at_or_below(full, place.folder)) return std::pair{full, &place};
    return std::nullopt;
  }

  // The round whose own folder the entry lies in, if it lies in one.
  std::optional<std::string> own_round_of(const fs::path& full) const {
    for (const fs::path& parent : own_parents) {
      if (!lies_at_or_below(full, parent) || full == parent) continue;
      const fs::path rel = full.lexically_relative(parent);
      if (!rel.empty()) return rel.begin()->string();
    }
    return std::nullopt;
  }
};

// The rounds that planted `entry`: none when it is the person's (every
// round that could have found it did). A round's own folder is that
// round's alone; elsewhere, the rounds that lack it and had started when it
// was made (all that lack it, where its birth time says nothing).
std::vector<std::string> planters_of(const VaultPlaces& at, const PlantedEntry& entry, const fs::path& full,
                                     const std::vector<RoundPlantRecord>& rounds) {
  const auto lacks = [&](const RoundPlantRecord& r) {
    return std::find(r.entries.begin(), r.entries.end(), entry) == r.entries.end();
  };
  if (const auto own = at.own_round_of(full)) {
    for (const RoundPlantRecord& r : rounds)
      if (r.session == *own) return lacks(r) ? std::vector<std::string>{r.session} : std::vector<std::string>{};
    return {};  // no round of that name runs: nothing there is judged
  }
  std::vector<std::string> lacking, started_before;
  for (const RoundPlantRecord& r : rounds) {
    if (!lacks(r)) continue;
    lacking.push_back(r.session);
    if (entry.born_ns > 0 && r.started_ns > 0 && r.started_ns <= entry.born_ns) started_before.push_back(r.session);
  }
  return started_before.empty() ? lacking : started_before;
}

std::string named_together(const std::vector<std::string>& rounds) {
  std::string out;
  for (std::size_t i = 0; i < rounds.size(); ++i)
    out += (i == 0 ? "" : i + 1 == rounds.size() ? " or " : ", ") + rounds[i];
  return out;
}

// Moves one planted entry out of its place into the quarantine.
std::optional<QuarantinedEntry> move_planted(const VaultPlaces& at, const PlantedEntry& entry,
                                             const std::vector<std::string>& planters, const fs::path& into) {
  const auto located = at.locate(entry.path);
  if (!located) return std::nullopt;
  const auto& [full, place] = *located;
  const bool in_vault = !fs::path(entry.path).is_absolute();
  const fs::path root = in_vault ? at.vault : place->folder;
  const fs::path rel = full.lexically_relative(root);
  const fs::path to = in_vault ? into : into / kOutsideVault / place->folder.relative_path();
  auto out = platform::move_entry_out(root, rel, to);
  if (!out) {
    log::warn(kRoundPlantsLog, "round plants: {} appeared during round {} and could not be moved out: {}", entry.path,
              named_together(planters), out.error().display());
    return std::nullopt;
  }
  return QuarantinedEntry{entry.path, out->string(), named_together(planters), utils::now_utc_text()};
}

// A moved entry is logged and listed for the processing screen.
void note_moved(const fs::path& vault, const QuarantinedEntry& done, bool ending) {
  log::warn(kRoundPlantsLog, "round plants: round {} planted {} — moved out of the vault to {}{}", done.round,
            done.path, done.moved_to, ending ? "; the round is ended" : "");
  append_moved(vault, done);
}

void end_round_sandbox(const std::string& round, const std::string& why) {
  if (!is_own_session_name(round)) return;
  // The pane's program is the round's sandbox (bubblewrap): killed first, it
  // takes every process inside with it at once; the session goes after.
  if (auto program = tmux_binary()) {
    auto cmd = tmux_command(*program, round, {"list-panes", "-t", session_target(round), "-F", "#{pane_pid}"});
    if (auto listed = run_tmux(cmd); listed && listed->status.success()) {
      for (std::string_view line : decisions::split_lines(listed->out)) {
        const auto pid = parse_session_integer(utils::trim(line));
        if (pid && *pid > 1) ::kill(static_cast<pid_t>(*pid), SIGKILL);
      }
    }
  }
  if (auto killed = kill_tmux_session(round); !killed)
    log::warn(kRoundPlantsLog, "round plants: round {} could not be ended: {}", round, killed.error().display());
  else
    log::warn(kRoundPlantsLog, "round plants: round {} ended: {}", round, why);
}

// One watch of every place rounds on a vault may write, while rounds run
// on it, and what it knows of them.
struct VaultWatch {
  VaultPlaces at;
  std::vector<RoundPlantRecord> rounds;
  std::set<std::string> ended;                 // rounds this watch ended: one try each
  std::unique_ptr<platform::TreeWatch> watch;  // last: stopped before the rest goes
};

struct PlantsState {
  // Held over every look and move, so that a round's end and the watch
  // never move one entry twice or judge with half a record.
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<VaultWatch>> watches;
  PlantRoundEnder ender;
  PlantMovedListener moved_listener;
  // Why the watch ended each round it ended, so that a start that fails
  // because its round was ended can say so.
  std::map<std::string, std::string> ended_why;
};

PlantsState& plants_state() {
  static PlantsState* state = new PlantsState;  // the watch threads may report while the process ends
  return *state;
}

// Ends the rounds that planted, each once, on a thread of its own: the
// watch goes on looking meanwhile. The state's lock is held.
void end_planters(PlantsState& state, VaultWatch& w, const std::vector<std::string>& planters,
                  const std::string& what) {
  for (const std::string& round : planters) {
    if (!w.ended.insert(round).second) continue;
    const std::string why = "it planted " + what;
    state.ended_why[round] = why;
    if (state.ender)
      state.ender(round, why);
    else
      std::thread(end_round_sandbox, round, why).detach();
  }
}

// Judges one entry the watch met: moved out and its planters ended when a
// round planted it. The state's lock is held.
void judge_entry(PlantsState& state, VaultWatch& w, const fs::path& full, const std::string& name,
                 std::chrono::steady_clock::time_point seen) {
  const auto entry = entry_as_it_stands(full, name);
  if (!entry) return;
  const std::vector<std::string> planters = planters_of(w.at, *entry, full, w.rounds);
  if (planters.empty()) return;
  const auto into = quarantine_folder(w.at.vault);
  if (!into) return;
  const auto done = move_planted(w.at, *entry, planters, *into / stamp_now());
  if (!done) return;
  if (state.moved_listener) state.moved_listener(*done, seen);
  note_moved(w.at.vault, *done, true);
  end_planters(state, w, planters, done->path);
}

// Looks through every place (or only the one at `only`) and judges each
// entry that runs; what only the round's end sweeps (node_modules/.bin)
// stays. The state's lock is held.
void look_through(PlantsState& state, VaultWatch& w, const std::optional<fs::path>& only = std::nullopt) {
  std::vector<RoundPlace> places = w.at.places;
  if (only) std::erase_if(places, [&](const RoundPlace& p) { return p.folder != *only; });
  for (const PlantedEntry& entry : planted_entries_in(places)) {
    if (vault::tool_entry_kind_by_name(entry.path, false) == vault::ToolEntry::project_bin) continue;
    if (auto located = w.at.locate(entry.path))
      judge_entry(state, w, located->first, entry.path, std::chrono::steady_clock::now());
  }
}

// What the watch hands over: the entry itself when it is of a kind that
// runs, and the folder it completes when it is a part of a repository.
void on_entry_seen(VaultWatch* w, const platform::TreeEntrySeen& seen) {
  PlantsState& state = plants_state();
  std::lock_guard lock(state.mutex);
  if (seen.gap) {
    look_through(state, *w, seen.root);
    return;
  }
  const auto place = std::find_if(w->at.places.begin(), w->at.places.end(),
                                  [&](const RoundPlace& p) { return p.folder == seen.root; });
  if (place == w->at.places.end()) return;
  const auto name_of = [&](const fs::path& full) {
    const fs::path rel = full.lexically_relative(place->folder);
    return rel.empty() || rel == "." ? place->name : place->name + "/" + rel.generic_string();
  };
  const std::string name = name_of(seen.path);
  const bool in_place_itself = seen.path.parent_path() == place->folder;
  switch (vault::tool_entry_kind(seen.path, name, place->note_folder && in_place_itself)) {
    case vault::ToolEntry::runs:
      judge_entry(state, *w, seen.path, name, seen.read_at);
      return;
    case vault::ToolEntry::project_bin:
      return;  // npm's own: the round's end sweeps it
    case vault::ToolEntry::none:
      break;
  }
  if (!vault::is_repository_part(seen.path.filename().string())) return;
  const fs::path folder = seen.path.parent_path();
  if (!vault::is_repository_folder(folder)) return;
  if (folder != place->folder) {
    judge_entry(state, *w, folder, name_of(folder), seen.read_at);
    return;
  }
  // The place itself made a repository: the parts that make it one go.
  for (const PlantedEntry& part : repository_parts_of(folder, place->name))
    judge_entry(state, *w, folder / fs::path(part.path).filename(), part.path, seen.read_at);
}

// Starts the watch of the vault's places and looks through them once for
// what came before it; the state's lock is held.
void start_watch(PlantsState& state, const fs::path& vault, std::vector<RoundPlantRecord> rounds) {
  const std::string key = vault.string();
  if (state.watches.contains(key)) return;
  auto w = std::make_shared<VaultWatch>();
  w->at = VaultPlaces::of(vault);
  w->rounds = std::move(rounds);
  std::vector<fs::path> roots;
  for (const RoundPlace& place : w->at.places) roots.push_back(place.folder);
  VaultWatch* raw = w.get();
  auto watch =
      platform::TreeWatch::start(roots, [raw](const platform::TreeEntrySeen& seen) { on_entry_seen(raw, seen); });
  if (!watch) {
    log::warn(kRoundPlantsLog,
              "round plants: cannot watch the places rounds write on {}: {} — what a round plants "
              "there is moved when it ends",
              vault.string(), watch.error().display());
  } else {
    w->watch = std::move(*watch);
  }
  state.watches[key] = w;
  look_through(state, *w);
}

std::optional<std::int64_t> stamp_seconds(std::string name) {
  // "2025-03-01T08-15-00Z" back to "2025-03-01T08:15:00Z".
  if (name.size() != 20 || name[10] != 'T' || name[13] != '-' || name[16] != '-') return std::nullopt;
  name[13] = name[16] = ':';
  auto parsed = utils::parse_rfc3339(name);
  if (!parsed) return std::nullopt;
  return parsed->seconds;
}

}  // namespace

std::vector<PlantedEntry> planted_entries(const fs::path& vault) {
  return planted_entries_in(vault, round_writable_folders(vault));
}

std::optional<fs::path> quarantine_folder(const fs::path& vault) {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / "quarantine" / services::answer_receipts_vault_key(vault);
}

Result<void> record_round_start(std::string_view session, const fs::path& vault) {
  std::error_code ec;
  return record_round_start(session, vault, planted_entries(fs::weakly_canonical(vault, ec)));
}

Result<void> record_round_start(std::string_view session, const fs::path& vault, std::vector<PlantedEntry> there) {
  auto folder = records_folder();
  if (!folder) return fail(Error("no private folder for the record of what the round may not leave"));
  if (auto made = platform::make_private_folders(*folder); !made) return fail(made.error());
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(vault, ec);
  RoundPlantRecord record{std::string(session), root.string(), utils::now_utc_text(), std::move(there), now_ns()};
  const fs::path file = *folder / (std::string(session) + ".json");
  const fs::path part = *folder / (std::string(session) + ".json.part");
  PlantsState& state = plants_state();
  std::lock_guard lock(state.mutex);
  fs::remove(part, ec);
  if (auto written = platform::write_new_private_file(part, codec::to_json_text(record)); !written) return written;
  if (auto renamed = platform::rename_path(part, file); !renamed) return renamed;
  if (auto running = state.watches.find(root.string()); running != state.watches.end()) {
    auto& rounds = running->second->rounds;
    std::erase_if(rounds, [&](const RoundPlantRecord& r) { return r.session == record.session; });
    running->second->ended.erase(record.session);
    rounds.push_back(std::move(record));
    return {};
  }
  // Setting the watch over every folder takes a while on a large vault: the
  // round starts meanwhile, and the watch looks through everything once set.
  std::thread([root, folder] {
    PlantsState& s = plants_state();
    std::lock_guard hold(s.mutex);
    auto rounds = rounds_on(root, folder);
    if (rounds.empty() || s.watches.contains(root.string())) return;
    start_watch(s, root, std::move(rounds));
  }).detach();
  return {};
}

std::vector<QuarantinedEntry> quarantine_planted(const fs::path& vault, const std::vector<RoundPlantRecord>& rounds) {
  std::vector<QuarantinedEntry> moved;
  const auto into = quarantine_folder(vault);
  if (!into || rounds.empty()) return moved;
  const VaultPlaces at = VaultPlaces::of(vault);
  const std::string stamp = stamp_now();
  for (const PlantedEntry& entry : planted_entries_in(at.places)) {
    const auto located = at.locate(entry.path);
    if (!located) continue;
    const std::vector<std::string> planters = planters_of(at, entry, located->first, rounds);
    if (planters.empty()) continue;
    auto done = move_planted(at, entry, planters, *into / stamp);
    if (!done) continue;
    note_moved(vault, *done, false);
    moved.push_back(std::move(*done));
  }
  return moved;
}

void settle_round_plants(const std::vector<std::string>& live) {
  PlantsState& state = plants_state();
  // Stopped once the lock is let go: a watch's hand-over may be waiting for
  // it, and a watch ends only after its hand-over.
  std::vector<std::shared_ptr<VaultWatch>> stopping;
  std::lock_guard lock(state.mutex);
  const std::vector<RoundPlantRecord> records = read_records();
  std::map<std::string, std::vector<RoundPlantRecord>> by_vault;
  for (const RoundPlantRecord& r : records) by_vault[r.vault].push_back(r);
  const auto is_live = [&](const RoundPlantRecord& r) {
    return std::find(live.begin(), live.end(), r.session) != live.end();
  };
  auto folder = records_folder();
  for (const auto& [vault, rounds] : by_vault) {
    prune_quarantine(vault, utils::unix_now());
    std::vector<RoundPlantRecord> still;
    for (const RoundPlantRecord& r : rounds)
      if (is_live(r)) still.push_back(r);
    if (still.size() == rounds.size()) {
      // A round that runs unwatched (its daemon started again) is watched.
      if (!state.watches.contains(vault)) start_watch(state, vault, std::move(still));
      continue;
    }
    quarantine_planted(vault, rounds);
    for (const RoundPlantRecord& r : rounds) {
      std::error_code ec;
      if (!is_live(r) && folder) fs::remove(*folder / (r.session + ".json"), ec);
    }
    auto watch = state.watches.find(vault);
    if (still.empty()) {
      if (watch != state.watches.end()) {
        stopping.push_back(std::move(watch->second));
        state.watches.erase(watch);
      }
    } else if (watch != state.watches.end()) {
      watch->second->rounds = std::move(still);
    } else {
      start_watch(state, vault, std::move(still));
    }
  }
}

void adopt_running_rounds() {
  if (!tmux_binary()) return;  // without tmux no round runs, and none could have
  auto sessions = list_tmux_sessions();
  if (!sessions) {
    // No tmux server runs: no round does either.
    const bool none = sessions.error().message().find("no server running") != std::string::npos ||
                      sessions.error().message().find("error connecting to") != std::string::npos;
    if (!none) {
      log::warn(kRoundPlantsLog,
                "round plants: the running rounds could not be listed ({}) — they are watched from "
                "the sweeper's first pass",
                sessions.error().display());
      return;
    }
    sessions = std::vector<std::string>{};
  }
  std::size_t adopted = 0;
  for (const RoundPlantRecord& r : read_records())
    if (std::find(sessions->begin(), sessions->end(), r.session) != sessions->end()) ++adopted;
  if (adopted > 0)
    log::info(kRoundPlantsLog, "round plants: watching {} round(s) left running by an earlier daemon", adopted);
  settle_round_plants(*sessions);
}

void set_plant_round_ender(PlantRoundEnder ender) {
  PlantsState& state = plants_state();
  std::lock_guard lock(state.mutex);
  state.ender = std::move(ender);
}

void set_plant_moved_listener(PlantMovedListener listener) {
  PlantsState& state = plants_state();
  std::lock_guard lock(state.mutex);
  state.moved_listener = std::move(listener);
}

void forget_round_plant_watches() {
  PlantsState& state = plants_state();
  std::map<std::string, std::shared_ptr<VaultWatch>> stopping;
  std::lock_guard lock(state.mutex);
  stopping.swap(state.watches);
  state.ended_why.clear();
}

std::optional<std::string> plant_end_reason(std::string_view session) {
  PlantsState& state = plants_state();
  std::lock_guard lock(state.mutex);
  auto it = state.ended_why.find(std::string(session));
  if (it == state.ended_why.end()) return std::nullopt;
  return it->second;
}

void prune_quarantine(const fs::path& vault, std::int64_t now) {
  const auto folder = quarantine_folder(vault);
  if (!folder) return;
  std::error_code ec;
  bool pruned = false;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_symlink(kind) || !it->is_directory(kind)) continue;
    const auto at = stamp_seconds(it->path().filename().string());
    if (!at || now - *at <= kQuarantineKeptSeconds) continue;
    std::error_code gone;
    fs::remove_all(it->path(), gone);
    if (gone) {
      log::warn(kRoundPlantsLog, "round plants: {} could not be pruned from the quarantine: {}", it->path().string(),
                gone.message());
      continue;
    }
    pruned = true;
    log::info(kRoundPlantsLog, "round plants: pruned {} from the quarantine: what rounds planted is kept 30 days",
              it->path().string());
  }
  if (!pruned) return;
  // The screen's list keeps only what the quarantine still holds.
  auto text = platform::read_regular_file(*folder / kMovedList, kMovedListLimit);
  if (!text) return;
  std::string kept;
  for (std::string_view line : decisions::split_lines(*text)) {
    auto entry = codec::read_from_text<QuarantinedEntry>(line);
    if (!entry) continue;
    auto at = utils::parse_rfc3339(entry->at);
    if (at && now - at->seconds > kQuarantineKeptSeconds) continue;
    kept += std::string(line) + "\n";
  }
  const fs::path part = *folder / (std::string(kMovedList) + ".part");
  fs::remove(part, ec);
  if (platform::write_new_private_file(part, kept)) (void)platform::rename_path(part, *folder / kMovedList);
}

std::vector<QuarantinedEntry> recent_quarantined_entries(const fs::path& vault, std::size_t count) {
  std::vector<QuarantinedEntry> out;
  std::error_code ec;
  auto folder = quarantine_folder(fs::weakly_canonical(vault, ec));
  if (!folder) return out;
  auto text = platform::read_regular_file(*folder / kMovedList, kMovedListLimit);
  if (!text) return out;
  const std::vector<std::string_view> lines = decisions::split_lines(*text);
  for (auto line = lines.rbegin(); line != lines.rend() && out.size() < count; ++line) {
    if (utils::trim(*line).empty()) continue;
    if (auto entry = codec::read_from_text<QuarantinedEntry>(*line)) out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace qm::agents
