#include "core-lib/integrations/agents/round_plants.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core-lib/codec/codec.h"
#include "core-lib/integrations/agents/agent_sandbox.h"
#include "core-lib/integrations/agents/planted_kinds.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/utils/log.h"
#include "core-lib/utils/rfc3339.h"
#include "core-lib/utils/text.h"
#include "decisions/text_rules.h"
#include "platform/entry_move.h"
#include "platform/files.h"
#include "platform/folder_watcher.h"
#include "platform/folders.h"

namespace qm::agents {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRoundPlantsLog = "quillmoor::integrations::agents::round_plants";
constexpr std::uint64_t kPlantRecordLimit = 16 * 1024 * 1024;
constexpr std::uint64_t kMovedListLimit = 4 * 1024 * 1024;
constexpr std::string_view kMovedList = "moved.jsonl";
// A planted name appearing is looked at once the note folders were quiet this long.
constexpr std::chrono::milliseconds kPlantWatchDebounce{300};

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

// One watch of a vault's note folders while rounds run on it.
struct VaultWatch {
  std::vector<std::unique_ptr<platform::FolderWatcher>> watchers;
};

struct PlantsState {
  // Held over every look and move, so that a round's end and the watch
  // never move one entry twice or judge with half a record.
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<VaultWatch>> watches;
};

PlantsState& plants_state() {
  static PlantsState* state = new PlantsState;  // the watch threads may report while the process ends
  return *state;
}

bool names_planted_kind(const fs::path& vault, const fs::path& changed) {
  const fs::path rel = changed.lexically_relative(vault);
  std::string walked;
  for (const auto& part : rel) {
    walked = walked.empty() ? part.string() : walked + "/" + part.string();
    if (is_planted_kind(walked, false)) return true;
  }
  return false;
}

std::vector<RoundPlantRecord> rounds_on(const fs::path& vault, const std::optional<fs::path>& folder = records_folder()) {
  std::vector<RoundPlantRecord> rounds;
  for (RoundPlantRecord& r : read_records(folder)) {
    if (fs::path(r.vault) == vault) rounds.push_back(std::move(r));
  }
  return rounds;
}

void look_again_for(const fs::path& vault) {
  PlantsState& state = plants_state();
  std::lock_guard lock(state.mutex);
  if (const auto rounds = rounds_on(vault); !rounds.empty()) quarantine_planted(vault, rounds);
}

// Starts the watch of the vault's note folders; the state's lock is held.
void start_watch(PlantsState& state, const fs::path& vault) {
  const std::string key = vault.string();
  if (state.watches.contains(key)) return;
  auto watch = std::make_shared<VaultWatch>();
  const fs::path root = vault;
  const auto on_batch = [root](std::vector<platform::FolderEvent> batch) {
    for (const platform::FolderEvent& event : batch) {
      if (event.change == platform::FolderChange::removed) continue;
      if (event.change == platform::FolderChange::overflow || names_planted_kind(root, event.path)) {
        look_again_for(root);
        return;
      }
    }
  };
  for (const fs::path& folder : note_folders_among(vault, round_writable_folders(vault))) {
    auto watcher = platform::FolderWatcher::start(vault / folder, kPlantWatchDebounce, on_batch);
    if (!watcher) {
      log::warn(kRoundPlantsLog, "round plants: cannot watch {}: {} — what a round plants there is moved when it ends",
                (vault / folder).string(), watcher.error().display());
      continue;
    }
    watch->watchers.push_back(std::move(*watcher));
  }
  state.watches[key] = std::move(watch);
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
  RoundPlantRecord record{std::string(session), root.string(), utils::now_utc_text(), std::move(there)};
  const fs::path file = *folder / (std::string(session) + ".json");
  const fs::path part = *folder / (std::string(session) + ".json.part");
  PlantsState& state = plants_state();
  std::lock_guard lock(state.mutex);
  fs::remove(part, ec);
  if (auto written = platform::write_new_private_file(part, codec::to_json_text(record)); !written) return written;
  if (auto renamed = platform::rename_path(part, file); !renamed) return renamed;
  // Setting the watch over every folder takes a while on a large vault: the
  // round starts meanwhile, and its end looks again in any case.
  if (!state.watches.contains(root.string())) {
    std::thread([root, folder] {
      PlantsState& s = plants_state();
      std::lock_guard hold(s.mutex);
      const auto rounds = rounds_on(root, folder);
      if (rounds.empty() || s.watches.contains(root.string())) return;
      start_watch(s, root);
      // What appeared before the watch was set is looked for once now.
      quarantine_planted(root, rounds);
    }).detach();
  }
  return {};
}

std::vector<QuarantinedEntry> quarantine_planted(const fs::path& vault, const std::vector<RoundPlantRecord>& rounds) {
  std::vector<QuarantinedEntry> moved;
  const auto into = quarantine_folder(vault);
  if (!into || rounds.empty()) return moved;
  const std::string stamp = stamp_now();
  for (const PlantedEntry& entry : planted_entries(vault)) {
    const auto lacking = std::find_if(rounds.begin(), rounds.end(), [&](const RoundPlantRecord& r) {
      return std::find(r.entries.begin(), r.entries.end(), entry) == r.entries.end();
    });
    if (lacking == rounds.end()) continue;
    auto out = platform::move_entry_out(vault, entry.path, *into / stamp);
    if (!out) {
      log::warn(kRoundPlantsLog, "round plants: {} appeared during round {} and could not be moved out: {}",
                entry.path, lacking->session, out.error().display());
      continue;
    }
    QuarantinedEntry done{entry.path, out->string(), lacking->session, utils::now_utc_text()};
    log::warn(kRoundPlantsLog, "round plants: {} appeared during round {} — moved out of the vault to {}", entry.path,
              lacking->session, done.moved_to);
    append_moved(vault, done);
    moved.push_back(std::move(done));
  }
  return moved;
}

void settle_round_plants(const std::vector<std::string>& live) {
  PlantsState& state = plants_state();
  // Stopped once the lock is let go: a watch's last batch may be waiting
  // for it, and a watch ends only after its batch.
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
    if (std::all_of(rounds.begin(), rounds.end(), is_live)) continue;
    quarantine_planted(vault, rounds);
    bool any_live = false;
    for (const RoundPlantRecord& r : rounds) {
      if (is_live(r)) {
        any_live = true;
        continue;
      }
      std::error_code ec;
      if (folder) fs::remove(*folder / (r.session + ".json"), ec);
    }
    if (auto watch = state.watches.find(vault); !any_live && watch != state.watches.end()) {
      stopping.push_back(std::move(watch->second));
      state.watches.erase(watch);
    }
  }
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
