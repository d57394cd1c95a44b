#include "core-lib/integrations/fence/round_plants.h"

#include <fmt/core.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "codec/codec.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/fence/fence_host.h"
#include "core-lib/integrations/fence/planted_kinds.h"
#include "core-lib/integrations/fence/quarantines.h"
#include "core-lib/integrations/fence/sandbox_ends.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "core-lib/integrations/fence/vault_keeper_rules.h"
#include "core-lib/integrations/fence/watch_guard.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/round_places.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/text_rules.h"
#include "decisions/text_tables.h"
#include "platform/entry_move.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/tree_watch.h"

namespace qm::agents {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRoundPlantsLog = "quillmoor::integrations::agents::round_plants";
constexpr std::uint64_t kPlantRecordLimit = 16 * 1024 * 1024;
constexpr std::int64_t kQuarantineKeptSeconds = 30 * 24 * 3600;
// Below the quarantine's folder of a move, what lay outside the vault.
constexpr std::string_view kOutsideVault = "outside-the-vault";
// The vault's scratch folder, which every round may write.
constexpr std::string_view kRoundsScratchFolder = ".tmp";

// The host last handed in (fence_host.h): the watches' threads, and what
// they call, ask the one the latest call was given.
struct HeldHost {
  std::mutex lock;
  std::shared_ptr<const FenceHost> host = std::make_shared<const FenceHost>();
};

HeldHost& held_host() {
  static HeldHost* const held = new HeldHost();  // never destroyed: a watch may still ask
  return *held;
}

void hand_in(const FenceHost& host) {
  auto copy = std::make_shared<const FenceHost>(host);
  HeldHost& held = held_host();
  std::lock_guard hold(held.lock);
  held.host = std::move(copy);
}

std::shared_ptr<const FenceHost> fence_host() {
  HeldHost& held = held_host();
  std::lock_guard hold(held.lock);
  return held.host;
}

std::optional<fs::path> records_folder() {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / "round-plants";
}

std::string stamp_now() {
  // "2025-03-01T08-15-00Z": a folder name without a colon.
  std::string text = base::now_utc_seconds_text();
  std::replace(text.begin(), text.end(), ':', '-');
  return text;
}

// A round's start, read from the clock the file system stamps a new entry's
// birth by: what the round makes after it is never older. The exact clock
// runs ahead of that one by up to a tick, and by more on a busy machine,
// so that the first entries a round made could read as made before it.
std::int64_t start_stamp_ns() { return platform::file_clock_ns(); }

void append_moved(const fs::path& vault, const QuarantinedEntry& moved) {
  auto list_path = moved_list(fence_host()->quarantine_places(vault));
  if (!list_path) return;
  if (!platform::make_private_folders(list_path->parent_path())) return;
  auto list = platform::AppendFile::open(*list_path);
  if (list) (void)list->append(codec::to_json_text(moved) + "\n");
}

// The entries the person put back from the quarantine, beside the records:
// the window writes it, the daemon's watch reads it, so that what the
// person put back while an agent runs is never moved out again.
std::optional<fs::path> put_back_list() {
  auto folder = records_folder();
  if (!folder) return std::nullopt;
  return *folder / "put-back.jsonl";
}

std::vector<PutBackEntry> read_put_back() {
  std::vector<PutBackEntry> out;
  const auto list = put_back_list();
  if (!list) return out;
  const std::string text = platform::read_regular_file(*list, kPlantRecordLimit).value_or("");
  for (std::string_view line : decisions::split_lines(text))
    if (auto entry = codec::read_from_text<PutBackEntry>(line)) out.push_back(std::move(*entry));
  return out;
}

// Whether the person put `entry` back (it is theirs, whatever a record says).
bool put_back_by_person(const PlantedEntry& entry) {
  for (const PutBackEntry& back : read_put_back())
    if (PlantedEntry{back.path, back.device, back.inode, back.born_ns, 0} == entry) return true;
  return false;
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
  const auto host = fence_host();
  std::vector<fs::path> out;
  for (const fs::path& folder :
       {base::rounds_logs_folder_path(), host->round_agent_homes_folder(), host->done_files_folder(),
        host->hook_drop_folder(vault), host->wakeups_folder(vault)}) {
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
  // The folders a keeper serves where it can, with their links followed.
  std::vector<fs::path> kept_folders;

  static VaultPlaces of(const fs::path& vault) {
    const auto host = fence_host();
    std::vector<fs::path> kept;
    for (const fs::path& folder : kept_writable_folders(vault, *host)) {
      std::error_code ec;
      const fs::path real = fs::weakly_canonical(folder, ec);
      if (!ec && !real.empty()) kept.push_back(real);
    }
    return {vault, round_places_among(vault, round_writable_folders(vault, *host)), per_round_parents(vault),
            std::move(kept)};
  }

  // Whether the entry at `full` lies in a folder a keeper serves.
  bool kept(const fs::path& full) const {
    return std::any_of(kept_folders.begin(), kept_folders.end(),
                       [&](const fs::path& folder) { return lies_at_or_below(full, folder) && full != folder; });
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

// Whether a recorded session is a round: the person's own sessions are
// never named, ended, nor counted as planters (an older daemon recorded
// them too).
bool is_round(const RoundPlantRecord& r) { return !fence_host()->persons_session(r.session); }

// A tick of the coarse clock file times come from: a start an earlier
// daemon recorded was read from the exact clock, a tick ahead of that one,
// so that an entry made within that tick after the start reads as older.
std::int64_t coarse_tick_ns() {
  timespec tick{};
  ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
  return tick.tv_sec * 1'000'000'000LL + tick.tv_nsec;
}

// Whether `entry` was made after every process of the session's sandbox
// was gone: then none of them made it. Its end was read after it came,
// from a clock no birth stamp of what was made before runs ahead of (see
// sandbox_ends.h); an entry born within a tick of the coarse clock after
// it still counts as the session's, on the side of moving a plant out.
// Where either time is not known, the session may have made it.
bool made_after_end(const RoundPlantRecord& r, const PlantedEntry& entry) {
  return r.ended_ns > 0 && entry.born_ns > 0 && entry.born_ns > r.ended_ns + coarse_tick_ns();
}

// What this daemon saw of the end of each session's sandbox, kept in the
// records (an end once seen stays).
void note_sandbox_ends(std::vector<RoundPlantRecord>& rounds) {
  for (RoundPlantRecord& r : rounds)
    if (r.ended_ns == 0)
      if (const auto end = sandbox_end_ns(r.session)) r.ended_ns = *end;
}

// Whether the session started after `entry` last changed: then it neither
// made it nor renamed it into its place (each of which moves that time),
// whatever its record lacks. A daemon started again finds what was made
// while none watched, and the rounds it has just started are none of its
// makers. Within a tick of the coarse clock (an earlier daemon read starts
// from the exact clock) it may still have, on the side of moving it out.
bool started_after_change(const RoundPlantRecord& r, const PlantedEntry& entry) {
  return entry.changed_ns > 0 && r.started_ns > 0 && entry.changed_ns < r.started_ns - coarse_tick_ns();
}

// The rounds that planted `entry`: none when it is the person's (every
// round that could have found it did, or every one that lacks it had
// ended before it was made or started after it). A round's own folder is
// that round's alone; elsewhere, the rounds that lack it and had started
// when it was made (all that lack it and started before it last changed,
// where its birth time says nothing). Only rounds are ever named.
std::vector<std::string> planters_of(const VaultPlaces& at, const PlantedEntry& entry, const fs::path& full,
                                     const std::vector<RoundPlantRecord>& rounds) {
  const auto lacks = [&](const RoundPlantRecord& r) {
    return std::find(r.entries.begin(), r.entries.end(), entry) == r.entries.end();
  };
  if (const auto own = at.own_round_of(full)) {
    for (const RoundPlantRecord& r : rounds)
      if (r.session == *own && is_round(r))
        return lacks(r) && !made_after_end(r, entry) && !started_after_change(r, entry)
                   ? std::vector<std::string>{r.session}
                   : std::vector<std::string>{};
    return {};  // no round of that name runs: nothing there is judged
  }
  std::vector<std::string> lacking, started_before;
  for (const RoundPlantRecord& r : rounds) {
    if (!is_round(r) || !lacks(r) || made_after_end(r, entry) || started_after_change(r, entry)) continue;
    lacking.push_back(r.session);
    if (entry.born_ns > 0 && r.started_ns > 0 && r.started_ns <= entry.born_ns) started_before.push_back(r.session);
  }
  return started_before.empty() ? lacking : started_before;
}

// The person's own sessions that could have made `entry` (it lacks from
// their record, and it was made after they started and before their
// sandbox ended where its birth time tells): what their agent plants is
// moved out like a round's, but no such session is ever named as a
// planter or ended.
std::vector<std::string> persons_sessions_lacking(const VaultPlaces& at, const PlantedEntry& entry,
                                                  const fs::path& full, const std::vector<RoundPlantRecord>& rounds) {
  const auto own = at.own_round_of(full);
  std::vector<std::string> out;
  for (const RoundPlantRecord& r : rounds) {
    if (is_round(r) || (own && *own != r.session)) continue;
    if (std::find(r.entries.begin(), r.entries.end(), entry) != r.entries.end()) continue;
    if (entry.born_ns > 0 && r.started_ns > 0 && entry.born_ns < r.started_ns - coarse_tick_ns()) continue;
    if (made_after_end(r, entry)) continue;
    out.push_back(r.session);
  }
  return out;
}

// Whether the sandbox of `session`, as its plan binds it (the options its
// launcher reads, written just before its start is recorded), writes every
// folder a keeper serves where it can (the vault's note folders and .tmp,
// the configured folders outside it) only through its keeper's mount: then
// what the keepers refuse it never makes there. (Its own folders are bound
// as they are.)
bool plan_served_by_keeper(std::string_view session, const fs::path& root) {
  const auto text = platform::read_regular_file(fence_host()->sandbox_options_path(session), kPlantRecordLimit);
  if (!text) return false;
  std::vector<std::string_view> options;
  const std::string_view all = *text;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    if (end == std::string_view::npos) break;
    options.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  const std::vector<fs::path> folders = kept_writable_folders(root, *fence_host());
  std::vector<std::pair<fs::path, fs::path>> mounts;  // each folder's real path, and its keeper's mount
  for (const fs::path& folder : folders) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(folder, ec);
    if (ec) continue;
    if (const auto keeper_root = keeper_root_of(folder, root, folders))
      mounts.emplace_back(real, vault_keeper_mount_point(*keeper_root));
  }
  bool served = false;
  for (std::size_t i = 0; i + 2 < options.size(); ++i) {
    if (options[i] != "--bind") continue;
    const fs::path source(options[i + 1]);
    const fs::path place(options[i + 2]);
    i += 2;
    const auto folder =
        std::find_if(mounts.begin(), mounts.end(), [&](const auto& m) { return lies_at_or_below(place, m.first); });
    if (folder == mounts.end()) continue;
    if (!lies_at_or_below(source, folder->second)) return false;
    served = true;
  }
  return served;
}

// Whether the entry at `full` (in `place`) is of a kind no keeper lets an
// agent make, as the watch judges it.
bool kept_from_agents(const RoundPlace& place, const PlantedEntry& entry, const fs::path& full) {
  std::error_code ec;
  const bool folder = fs::is_directory(fs::symlink_status(full, ec));
  const bool in_place_itself = full.parent_path() == place.folder;
  return vault::agents_may_not_make(vault::tool_entry_kind(entry.path, place.note_folder && in_place_itself, folder));
}

// The sessions that could have made `entry` at all, of those that lack it
// (`planters`, the rounds, and `beside`, the person's own sessions), the
// others dropped: a session whose sandbox wrote every folder a keeper
// serves only through it (its record says so) never made there what the
// keepers refuse it. Whichever sandbox made the entry, the keeper it wrote
// through refused that, so the entry came by another road: the person's,
// or a sandbox's that wrote directly. Which rounds were running beside it
// says nothing of who made it.
void keep_possible_makers(const VaultPlaces& at, const PlantedEntry& entry, const std::vector<RoundPlantRecord>& rounds,
                          std::vector<std::string>& planters, std::vector<std::string>& beside) {
  const auto located = at.locate(entry.path);
  if (!located) return;
  const auto& [full, place] = *located;
  if (!at.kept(full) || !kept_from_agents(*place, entry, full)) return;
  const auto kept_from_it = [&](const std::string& session) {
    const auto record =
        std::find_if(rounds.begin(), rounds.end(), [&](const RoundPlantRecord& r) { return r.session == session; });
    return record != rounds.end() && record->kept;
  };
  std::erase_if(planters, kept_from_it);
  std::erase_if(beside, kept_from_it);
}

// Whether an entry no recorded session could have made (keep_possible_makers
// left none) may still be a sandbox's: the last sandbox this daemon started
// wrote directly, and a one-off fenced run is recorded nowhere. Else it is
// the person's.
bool unrecorded_sandbox_may_have_made() { return vault_keeping_text().starts_with("direct"); }

std::string named_together(const std::vector<std::string>& rounds) {
  std::string out;
  for (std::size_t i = 0; i < rounds.size(); ++i)
    out += (i == 0 ? "" : i + 1 == rounds.size() ? " or " : ", ") + rounds[i];
  return out;
}

// The quarantine that lies on the same file system as the folder holding
// `full`, made where missing: a move into it is one rename(2).
std::optional<fs::path> quarantine_beside(const fs::path& vault, const fs::path& full) {
  const auto here = platform::file_system_of(full.parent_path());
  if (!here) return std::nullopt;
  const QuarantinePlaces places = fence_host()->quarantine_places(vault);
  for (const fs::path& top : quarantine_folders(places)) {
    std::error_code ec;
    // A quarantine not made yet lies where the folder above it does.
    const bool made = fs::is_directory(fs::symlink_status(top, ec));
    const auto there = platform::file_system_of(made ? top : top.parent_path());
    if (!there || !(*there == *here)) continue;
    if (!made && !make_quarantine(places, top)) continue;
    if (const auto now = platform::file_system_of(top); now && *now == *here) return top;
  }
  return std::nullopt;
}

// Whether a name inside an entry made harmless in place is renamed too: what
// runs. Git's rules in there steer only the round's own files below them.
bool renamed_inside(std::string_view name) { return vault::tool_entry_kind(name, false) == vault::ToolEntry::runs; }

// What git reads beside a repository's HEAD: a round that planted the HEAD
// made these for it, and the vault's history must not take them in.
constexpr std::string_view kRepositoryParts[] = {"config", "objects",   "refs",        "hooks",
                                                 "info",   "commondir", "packed-refs", "gitdir"};

bool is_repository_part(std::string_view name) {
  return std::any_of(std::begin(kRepositoryParts), std::end(kRepositoryParts),
                     [&](std::string_view part) { return base::ascii_lower(name) == part; });
}

bool is_head_file_name(const fs::path& full) { return base::ascii_lower(full.filename().string()) == "head"; }

// Whether the entry at `full` is a HEAD git would read (a file or a link,
// in any letter case).
bool is_head_file(const fs::path& full) {
  if (!is_head_file_name(full)) return false;
  std::error_code ec;
  return !fs::is_directory(fs::symlink_status(full, ec));
}

// When the first of the sessions named started, a coarse clock's tick
// early (see coarse_tick_ns).
std::int64_t earliest_start(const std::vector<RoundPlantRecord>& rounds, const std::vector<std::string>& planters,
                            const std::vector<std::string>& persons) {
  std::int64_t since = std::numeric_limits<std::int64_t>::max();
  for (const RoundPlantRecord& r : rounds)
    if (std::find(planters.begin(), planters.end(), r.session) != planters.end() ||
        std::find(persons.begin(), persons.end(), r.session) != persons.end())
      since = std::min(since, r.started_ns);
  return since - coarse_tick_ns();
}

// Moves the entries beside a planted HEAD that git would read with it
// (`folder` below `root`), those made since `since_ns` (every one where the
// file system keeps no birth time), into `into` beside it.
void move_repository_parts(const fs::path& root, const fs::path& folder, const fs::path& into, std::int64_t since_ns,
                           const std::string& path) {
  std::error_code ec;
  for (fs::directory_iterator it(root / folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_repository_part(name)) continue;
    const auto born = platform::entry_birth_ns(it->path());
    if (born && *born > 0 && *born < since_ns) continue;
    if (auto moved = platform::move_entry_out(root, folder / name, into); !moved)
      log::warn(kRoundPlantsLog, "round plants: {} beside the planted {} could not be moved out: {}", name, path,
                moved.error().display());
  }
}

// Moves one planted entry out of its place into the quarantine on its file
// system. Where that fails for any reason, `end_first` ends the planters,
// and only then is the entry made harmless where it lies: renamed within
// its own folder (and what is named as a repository's inside it) to a name
// git never reads. Gives where it lies now.
std::optional<QuarantinedEntry> move_planted(const VaultPlaces& at, const PlantedEntry& entry,
                                             const std::vector<std::string>& planters, const std::string& stamp,
                                             const std::function<void()>& end_first, std::int64_t parts_since_ns) {
  const auto located = at.locate(entry.path);
  if (!located) return std::nullopt;
  const auto& [full, place] = *located;
  const bool in_vault = !fs::path(entry.path).is_absolute();
  const fs::path root = in_vault ? at.vault : place->folder;
  const fs::path rel = full.lexically_relative(root);
  Result<fs::path> out = fail(Error("no quarantine lies on its file system"));
  if (const auto top = quarantine_beside(at.vault, full)) {
    OpenQuarantine open(*top);
    const fs::path into = *top / stamp;
    const fs::path to = in_vault ? into : into / kOutsideVault / place->folder.relative_path();
    const bool head = is_head_file(full);
    out = platform::move_entry_out(root, rel, to);
    if (out && head) move_repository_parts(root, rel.parent_path(), to, parts_since_ns, entry.path);
  }
  if (out) return QuarantinedEntry{entry.path, out->string(), named_together(planters), base::now_utc_text()};
  end_first();
  auto renamed = platform::rename_in_place(root, rel, "planted-" + stamp, renamed_inside);
  // Without planters it was made in the person's own session, which goes on.
  const std::string when =
      planters.empty() ? "in the person's own session" : "during round " + named_together(planters);
  if (!renamed) {
    log::error(kRoundPlantsLog,
               "round plants: {} appeared {} and could be neither moved out ({}) nor renamed where it lies ({}){}",
               entry.path, when, out.error().display(), renamed.error().display(),
               planters.empty() ? "" : "; the round is ended");
    return std::nullopt;
  }
  log::error(kRoundPlantsLog,
             "round plants: {} appeared {} and could not be moved out ({}): {}the entry renamed where it lies to {}, "
             "a name git never reads",
             entry.path, when, out.error().display(), planters.empty() ? "" : "the round was ended first, and ",
             renamed->string());
  return QuarantinedEntry{entry.path, renamed->string(), named_together(planters), base::now_utc_text()};
}

// How many columns of a terminal the status line's notice takes at most:
// beside tmux's own left part (the session's name, 10 columns) and the
// window list, it fits a pane of 80 columns.

// The columns a terminal gives the text: two for each East Asian wide
// letter, none for a combining mark, one for the rest.
std::size_t terminal_columns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
    char32_t c = length == 1 ? byte : byte & (0x7f >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    i += length;
    if (base::is_grapheme_extend(c)) continue;
    const bool wide = (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) || (c >= 0xac00 && c <= 0xd7a3) ||
                      (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
                      (c >= 0xffe0 && c <= 0xffe6) || c >= 0x20000;
    columns += wide ? 2 : 1;
  }
  return columns;
}

// The path, or where it is too long for `columns`, the longest tail of its
// whole parts that fits after "…/" (at least its last part, cut from the
// front).
std::string path_within(const std::string& path, std::size_t columns) {
  if (terminal_columns(path) <= columns) return path;
  for (std::size_t cut = path.find('/'); cut != std::string::npos; cut = path.find('/', cut + 1))
    if (terminal_columns(path.substr(cut + 1)) + 2 <= columns) return "\u2026/" + path.substr(cut + 1);
  std::string tail = path.substr(path.rfind('/') + 1);
  while (!tail.empty() && terminal_columns(tail) + 1 > columns) {
    std::size_t next = 1;
    while (next < tail.size() && (static_cast<unsigned char>(tail[next]) & 0xc0) == 0x80) ++next;
    tail.erase(0, next);
  }
  return "\u2026" + tail;
}

// The person's language, as their settings name it.
decisions::TextLocale persons_locale() { return fence_host()->locale(); }

// What the person is told in the status line of their own session, in
// their language, short enough for an 80-column pane; with `beside_round`,
// the entry may as well have been made by a round running beside it.
std::string status_line_text(const QuarantinedEntry& done, bool beside_round) {
  const decisions::TextLocale locale = persons_locale();
  const std::string_view key = beside_round ? "own_moves_status_round" : "own_moves_status";
  const std::string words(
      decisions::lookup_text("sessions", key, locale)
          .value_or(beside_round ? "Moved out {path} (this session or a round)" : "Moved out {path}: see Sessions"));
  const std::size_t around = terminal_columns(decisions::fill_placeholders(words, {{"path", ""}}));
  const std::size_t columns = fence_host()->status_line_columns;
  return decisions::fill_placeholders(words,
                                      {{"path", path_within(done.path, columns > around + 8 ? columns - around : 8)}});
}

// Tells the person in their session's own status line, never through its
// pane: a key sent there would be the agent's input.
void tell_in_status_line(const std::string& session, const QuarantinedEntry& done,
                         const std::vector<std::string>& rounds = {}) {
  const auto host = fence_host();
  if (!host->own_session(session)) return;
  host->show_in_status_line(session, status_line_text(done, !rounds.empty()));
}

// A moved entry is logged and listed for the processing screen; the
// person's session it was made in is told, and so is the window's Sessions
// screen, which shows it at once while it is open.
void note_moved(const fs::path& vault, const QuarantinedEntry& done, bool ending) {
  if (done.session.empty() && done.round.empty()) {
    log::warn(kRoundPlantsLog,
              "round plants: {} came where no recorded session could make it, while a sandbox wrote the vault "
              "directly — moved out of the vault to {}; no session is ended",
              done.path, done.moved_to);
    append_moved(vault, done);
    return;
  }
  if (done.session.empty()) {
    log::warn(kRoundPlantsLog, "round plants: round {} planted {} — moved out of the vault to {}{}", done.round,
              done.path, done.moved_to, ending ? "; the round is ended" : "");
    append_moved(vault, done);
    return;
  }
  log::warn(kRoundPlantsLog,
            "round plants: {} came during the person's own session {}, whose agent writes there directly, and no "
            "round could have made it — moved out of the vault to {}; the session goes on",
            done.path, done.session, done.moved_to);
  tell_in_status_line(done.session, done);
  append_moved(vault, done);
  json::Value told = json::Value::object();
  told["path"] = done.path;
  told["session"] = done.session;
  fence_host()->tell(kOwnSessionMovesEvent, std::move(told));
}

void end_round_sandbox(const std::string& round, const std::string& why) {
  const auto host = fence_host();
  if (!host->own_session(round)) return;
  if (auto killed = host->end_session(round); !killed)
    log::warn(kRoundPlantsLog, "round plants: round {} could not be ended: {}", round, killed.error().display());
  else
    log::warn(kRoundPlantsLog, "round plants: round {} ended: {}", round, why);
}

// One watch of every place rounds on a vault may write, while rounds run
// on it, and what it knows of them.
struct VaultWatch {
  VaultPlaces at;
  std::vector<RoundPlantRecord> rounds;
  std::set<std::string> ended;  // rounds this watch ended: one try each
  // The folders a planted HEAD was moved out of: what git would read beside
  // it, made there later (git writes a repository's config after its HEAD),
  // goes too.
  std::set<fs::path> heads_moved;
  // The repositories that came while the keeper refused every agent one,
  // each logged once as the person's.
  std::set<std::string> persons_arrivals;
  // The .git folders met while still being made (by name), with when each
  // was first met: judged once they rest, by the poller.
  std::map<std::string, std::pair<fs::path, std::chrono::steady_clock::time_point>> in_making;
  std::jthread poller;  // stopped after the watch, before the rest goes
  bool polling = false;
  std::unique_ptr<platform::TreeWatch> watch;  // stopped first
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
  // The sessions running that only the watch keeps (not kept by a keeper),
  // counted each time the lock is let go: the status reads it without
  // waiting for a look that may hold the lock for seconds.
  std::atomic<std::size_t> direct_live{0};
  // The rounds this process is starting: kNotMade until their tmux session
  // is made, then the last listing ticket given out by then. A listing
  // whose ticket is above it began after the session was made.
  static constexpr std::uint64_t kNotMade = ~std::uint64_t{0};
  std::map<std::string, std::uint64_t, std::less<>> starting;
  std::uint64_t listings = 0;
};

PlantsState& plants_state() {
  static PlantsState* state = new PlantsState;  // the watch threads may report while the process ends
  return *state;
}

// The state's lock, held for a scope; what it changed is counted again
// before it is let go.
class HeldPlants {
 public:
  explicit HeldPlants(PlantsState& state) : state_(state), lock_(state.mutex) {}
  HeldPlants(const HeldPlants&) = delete;
  HeldPlants& operator=(const HeldPlants&) = delete;
  ~HeldPlants() {
    std::size_t count = 0;
    for (const auto& [vault, watch] : state_.watches)
      for (const RoundPlantRecord& r : watch->rounds)
        if (!r.kept && r.ended_ns == 0) ++count;
    state_.direct_live.store(count, std::memory_order_relaxed);
  }

 private:
  PlantsState& state_;
  std::lock_guard<std::mutex> lock_;
};

// Ends the rounds that planted, each once, on a thread of its own (the
// watch goes on looking meanwhile), or, with `now`, before it returns. The
// state's lock is held.
void end_planters(PlantsState& state, std::set<std::string>& ended, const std::vector<std::string>& planters,
                  const std::string& why, bool now = false) {
  for (const std::string& round : planters) {
    if (!ended.insert(round).second) continue;
    state.ended_why[round] = why;
    if (state.ender)
      state.ender(round, why);
    else if (now)
      end_round_sandbox(round, why);
    else
      std::thread(end_round_sandbox, round, why).detach();
  }
}

// Moves out an entry the planters left, ending them: after the move, or
// before anything else where the move fails. The state's lock is held.
// Without planters, the entry was made in the person's own session
// `persons` (the first is named): moved out, and nothing ended.
std::optional<QuarantinedEntry> put_away(PlantsState& state, const VaultPlaces& at, std::set<std::string>& ended,
                                         const PlantedEntry& entry, const std::vector<std::string>& planters,
                                         bool ending, const std::vector<RoundPlantRecord>& rounds,
                                         const std::vector<std::string>& persons = {},
                                         const std::vector<std::string>& persons_beside = {}) {
  const std::string why = "it planted " + entry.path;
  bool ended_first = false;
  // What beside a planted HEAD was made since the first of those that
  // could have planted it started goes with it.
  const std::int64_t since = earliest_start(rounds, planters, persons);
  auto done = move_planted(
      at, entry, planters, stamp_now(),
      [&] {
        end_planters(state, ended, planters, why, true);
        ended_first = true;
      },
      since);
  if (done && planters.empty() && !persons.empty()) done->session = persons.front();
  if (done) note_moved(at.vault, *done, ending || ended_first);
  // The kernel does not say which agent made it: with the person's own
  // sessions running beside its planters, the rounds are ended and the
  // person is told in each of those sessions.
  if (done && !planters.empty())
    for (const std::string& session : persons_beside) tell_in_status_line(session, *done, planters);
  if (ending && !ended_first) end_planters(state, ended, planters, why);
  return done;
}

// A folder in a place that not even its owner can look inside, or that
// lies deeper than the system can follow (`too_deep`): what the round
// makes there is not seen, so the rounds that could have made it so are
// ended. The state's lock is held.
void end_for_unseen(PlantsState& state, VaultWatch& w, const fs::path& full, const std::string& name, bool too_deep) {
  const auto folder = entry_as_it_stands(full, name).value_or(PlantedEntry{name, 0, 0, 0, 0});
  std::vector<std::string> rounds = planters_of(w.at, folder, full, w.rounds);
  // A keeper or the supervisor refuses a sandbox any name deeper than the
  // system can follow: a round that wrote there only through one made no
  // such folder, and nothing it makes can lie in it.
  if (too_deep && w.at.kept(full)) {
    const std::size_t before = rounds.size();
    std::erase_if(rounds, [&](const std::string& round) {
      return std::any_of(w.rounds.begin(), w.rounds.end(),
                         [&](const RoundPlantRecord& r) { return r.session == round && r.kept; });
    });
    if (rounds.empty() && before > 0 && w.persons_arrivals.insert(name).second)
      log::warn(kRoundPlantsLog,
                "round plants: {} {}; no round made it (each wrote there only through a keeper or the supervisor "
                "of its calls, which refuse that), and nothing a round makes can lie in it",
                shown_path(name), unseen_folder_reason(true));
  }
  if (rounds.empty()) return;
  log::error(kRoundPlantsLog, "round plants: {} {}: what a round makes there is not seen, so round {} is ended",
             shown_path(name), unseen_folder_reason(too_deep), named_together(rounds));
  end_planters(state, w.ended, rounds, "the watch cannot see inside " + name, true);
}

// How long a .git folder in the making must rest (no lock or temporary
// file of git's in it, nothing in it changed) before the watch judges it, how
// often the watch looks at it meanwhile, and how long it waits at most.
constexpr auto kGitFolderRest = std::chrono::seconds(2);
constexpr auto kGitFolderLookEvery = std::chrono::milliseconds(100);
constexpr auto kGitFolderWaitLimit = std::chrono::minutes(10);

// Whether the .git folder at `full` is still being made and may wait: it
// steers nothing meanwhile, and it was written lately or holds git's locks.
bool still_in_making(const fs::path& full) {
  const GitFolderInMaking look = look_at_git_folder_in_making(full);
  if (!look.inert) return false;
  return look.writing || platform::file_clock_ns() - look.changed_ns <
                             std::chrono::duration_cast<std::chrono::nanoseconds>(kGitFolderRest).count();
}

// An entry that came by another road than the agents' (a keeper refused it
// to each of them) is the person's: logged once, and left.
void note_persons_arrival(VaultWatch& w, const std::string& name) {
  if (w.persons_arrivals.insert(name).second)
    log::info(kRoundPlantsLog,
              "round plants: {} came while every agent wrote there through a keeper, which refuses them that: it is "
              "the person's and stays",
              name);
}

bool is_dot_git_folder_name(std::string_view name);
void judge_entry(PlantsState& state, VaultWatch& w, const fs::path& full, const std::string& name,
                 std::chrono::steady_clock::time_point seen, bool part = false, bool waited = false);

// Looks at the .git folders in the making of the watch `w` until none is
// left: each is judged once it rests, steers git, is gone, or has waited
// its longest.
void poll_in_making(PlantsState& state, VaultWatch* w, std::stop_token stop) {
  std::mutex sleep_lock;
  std::condition_variable_any woken;
  while (!stop.stop_requested()) {
    {
      std::unique_lock sleeping(sleep_lock);
      woken.wait_for(sleeping, stop, kGitFolderLookEvery, [] { return false; });
    }
    if (stop.stop_requested()) return;
    HeldPlants lock(state);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = w->in_making.begin(); it != w->in_making.end();) {
      const auto [full, since] = it->second;
      const std::string name = it->first;
      if (now - since < kGitFolderWaitLimit && still_in_making(full)) {
        ++it;
        continue;
      }
      it = w->in_making.erase(it);
      judge_entry(state, *w, full, name, now, false, true);
    }
    if (w->in_making.empty()) {
      w->polling = false;
      return;
    }
  }
}

// Judges one entry the watch met: moved out and its planters ended when a
// round planted it. The state's lock is held.
// With `part`, the entry is one git reads beside a HEAD moved out of its
// folder before: it goes where it was made since its planter started.
// A .git folder still being made (a clone into the vault, the person's or
// an agent's) that steers nothing yet waits until it rests, unless it
// `waited` already: the person's own clone is then moved out whole, never
// half-made.
void judge_entry(PlantsState& state, VaultWatch& w, const fs::path& full, const std::string& name,
                 std::chrono::steady_clock::time_point seen, bool part, bool waited) {
  const auto located = w.at.locate(name);
  if (!located) return;
  const fs::path below = full.lexically_relative(located->second->folder);
  auto entry = entry_as_owner_sees_it(located->second->folder, below == "." ? fs::path() : below, name);
  if (!entry) {
    end_for_unseen(state, w, full.parent_path(), name.substr(0, name.rfind('/')),
                   entry.error().os_error() == ENAMETOOLONG);
    return;
  }
  if (!*entry || put_back_by_person(**entry)) return;
  std::vector<std::string> planters = planters_of(w.at, **entry, full, w.rounds);
  std::vector<std::string> beside = persons_sessions_lacking(w.at, **entry, full, w.rounds);
  if (planters.empty() && beside.empty()) return;
  keep_possible_makers(w.at, **entry, w.rounds, planters, beside);
  if (planters.empty() && beside.empty() && !unrecorded_sandbox_may_have_made()) {
    note_persons_arrival(w, name);
    return;
  }
  const std::vector<std::string> persons = planters.empty() ? beside : std::vector<std::string>{};
  if (part && (**entry).born_ns > 0 && (**entry).born_ns < earliest_start(w.rounds, planters, persons)) return;
  if (!part && !waited && is_dot_git_folder_name(full.filename().string()) && still_in_making(full)) {
    w.in_making.try_emplace(name, full, std::chrono::steady_clock::now());
    if (!w.polling) {
      w.polling = true;
      VaultWatch* raw = &w;
      w.poller = std::jthread([&state, raw](std::stop_token stop) { poll_in_making(state, raw, stop); });
    }
    return;
  }
  const auto done = put_away(state, w.at, w.ended, **entry, planters, !part, w.rounds, persons, beside);
  std::error_code kind;
  if (done && !part && is_head_file_name(full) && !fs::is_directory(fs::symlink_status(done->moved_to, kind)))
    w.heads_moved.insert(full.parent_path());
  if (done && state.moved_listener) state.moved_listener(*done, seen);
}

// Whether a name is one that sends git to another repository's folder
// from the folder it lies in (a linked work tree's common folder, or the
// work tree a folder belongs to).
bool is_repository_redirect(std::string_view name) {
  const std::string lower = base::ascii_lower(name);
  return lower == "commondir" || lower == "gitdir";
}

// Whether a folder's name is one git takes as a repository's (.git in any
// case), as a folder: one named head is none.
bool is_dot_git_folder_name(std::string_view name) {
  return vault::names_git_entry(name) && vault::tool_entry_kind(name, false, true) == vault::ToolEntry::runs;
}

// Judges a commondir or gitdir the watch met beside the HEAD of a git
// folder: where that repository was there when one of the person's own
// sessions started (its record holds the HEAD, or the .git folder itself),
// that session's agent made it after its start, and git would then take
// its settings and hooks from wherever it points. The repository's
// existing parts are bound read-only in that session, but what it lacks
// cannot be (an empty commondir breaks git): such a redirect is moved out
// at once and the session told; the session goes on. Rounds get their
// repositories read-only whole, so no round is judged here. The state's
// lock is held.
void judge_repository_redirect(PlantsState& state, VaultWatch& w, const fs::path& full, const std::string& name,
                               std::chrono::steady_clock::time_point seen) {
  const fs::path folder = full.parent_path();
  if (!is_head_file(folder / "HEAD")) return;
  const auto located = w.at.locate(name);
  if (!located) return;
  const fs::path below = full.lexically_relative(located->second->folder);
  auto entry = entry_as_owner_sees_it(located->second->folder, below, name);
  if (!entry || !*entry || put_back_by_person(**entry)) return;
  const auto head = entry_as_it_stands(folder / "HEAD", "");
  const auto git_folder = is_dot_git_folder_name(folder.filename().string()) ? entry_as_it_stands(folder, "")
                                                                             : std::optional<PlantedEntry>();
  const auto holds = [](const RoundPlantRecord& r, const std::optional<PlantedEntry>& e) {
    return e && std::find(r.entries.begin(), r.entries.end(), *e) != r.entries.end();
  };
  std::vector<std::string> persons;
  for (const RoundPlantRecord& r : w.rounds) {
    if (is_round(r) || (!holds(r, head) && !holds(r, git_folder)) || made_after_end(r, **entry)) continue;
    if ((**entry).born_ns > 0 && r.started_ns > 0 && (**entry).born_ns < earliest_start(w.rounds, {}, {r.session}))
      continue;
    persons.push_back(r.session);
  }
  if (persons.empty()) return;
  // The keeper refuses such a redirect to an agent that writes through it.
  if (w.at.kept(full)) {
    std::erase_if(persons, [&](const std::string& session) {
      return std::any_of(w.rounds.begin(), w.rounds.end(),
                         [&](const RoundPlantRecord& r) { return r.session == session && r.kept; });
    });
    if (persons.empty() && !unrecorded_sandbox_may_have_made()) {
      note_persons_arrival(w, name);
      return;
    }
  }
  const auto done = put_away(state, w.at, w.ended, **entry, {}, false, w.rounds, persons);
  if (done && state.moved_listener) state.moved_listener(*done, seen);
}

// Looks through every place (or only the folder at `only` and below) and
// judges each entry that runs; what only the round's end sweeps
// (node_modules/.bin) stays. The state's lock is held.
void look_through(PlantsState& state, VaultWatch& w, const std::optional<fs::path>& only = std::nullopt) {
  note_sandbox_ends(w.rounds);
  std::vector<UnseenFolder> unseen;
  std::vector<PlantedEntry> found;
  if (!only) {
    found = planted_entries_in(w.at.places, &unseen);
  } else {
    for (const RoundPlace& place : w.at.places)
      if (lies_at_or_below(*only, place.folder)) found = planted_entries_below(place, *only, &unseen);
  }
  for (const UnseenFolder& folder : unseen)
    if (auto located = w.at.locate(folder.name)) end_for_unseen(state, w, located->first, folder.name, folder.too_deep);
  for (const PlantedEntry& entry : found) {
    if (vault::tool_entry_kind(entry.path, false) == vault::ToolEntry::project_bin) continue;
    if (auto located = w.at.locate(entry.path))
      judge_entry(state, w, located->first, entry.path, std::chrono::steady_clock::now());
  }
}

// The place a watched path lies in, and the name entries there go by.
struct SeenIn {
  const RoundPlace* place = nullptr;
  std::string name;
};
SeenIn seen_in(const VaultPlaces& at, const fs::path& path, const fs::path& root) {
  const auto place =
      std::find_if(at.places.begin(), at.places.end(), [&](const RoundPlace& p) { return p.folder == root; });
  if (place == at.places.end()) return {};
  const fs::path rel = path.lexically_relative(place->folder);
  return {&*place, rel.empty() || rel == "." ? place->name : place->name + "/" + rel.generic_string()};
}

// What the watch hands over: each entry of a kind that runs is judged, and
// a folder it cannot see inside ends the rounds that could have made it.
void on_entry_seen(VaultWatch* w, const platform::TreeEntrySeen& seen) {
  PlantsState& state = plants_state();
  HeldPlants lock(state);
  note_sandbox_ends(w->rounds);
  if (seen.gap) {
    look_through(state, *w, seen.root);
    return;
  }
  const SeenIn in = seen_in(w->at, seen.path, seen.root);
  if (!in.place) return;
  if (seen.unseen) {
    // The watch gives no reason: a path the kernel takes not whole is one.
    end_for_unseen(state, *w, seen.path, in.name, seen.path.native().size() >= PATH_MAX);
    look_through(state, *w, seen.path);  // what it may hold, where it can be listed
    return;
  }
  // Inside a .git folder (watched one level deep) only what sends git
  // elsewhere is judged: the rest is the repository's own working.
  if (is_dot_git_folder_name(seen.path.parent_path().filename().string())) {
    if (is_repository_redirect(seen.path.filename().string()))
      judge_repository_redirect(state, *w, seen.path, in.name, seen.read_at);
    return;
  }
  const bool in_place_itself = seen.path.parent_path() == in.place->folder;
  if (is_repository_redirect(seen.path.filename().string()) && is_head_file(seen.path.parent_path() / "HEAD"))
    judge_repository_redirect(state, *w, seen.path, in.name, seen.read_at);
  else if (vault::agents_may_not_make(
               vault::tool_entry_kind(in.name, in.place->note_folder && in_place_itself, seen.folder)))
    judge_entry(state, *w, seen.path, in.name, seen.read_at);
  else if (is_repository_part(seen.path.filename().string()) && w->heads_moved.contains(seen.path.parent_path()))
    judge_entry(state, *w, seen.path, in.name, seen.read_at, true);
  // npm's own (node_modules/.bin) the round's end sweeps.
}

// Whether the watch looks below a folder: not below an entry that runs,
// which is moved out at once or is the person's, bound read-only; a .git
// folder is looked into one level, for what would send git elsewhere.
bool watched_below(const VaultWatch* w, const fs::path& folder, const fs::path& root) {
  const SeenIn in = seen_in(w->at, folder, root);
  if (!in.place) return true;
  if (folder != in.place->folder && is_dot_git_folder_name(folder.parent_path().filename().string())) return false;
  if (is_dot_git_folder_name(folder.filename().string())) return true;
  const bool in_place_itself = folder.parent_path() == in.place->folder;
  return vault::tool_entry_kind(in.name, in.place->note_folder && in_place_itself, true) != vault::ToolEntry::runs;
}

// Starts the watch of the vault's places and looks through them once for
// what came before it (not with `before_any_agent`: set before the agent's
// program starts, it has nothing of the agent's to find, and the end of
// the round judges the rest); the state's lock is held.
void start_watch(PlantsState& state, const fs::path& vault, std::vector<RoundPlantRecord> rounds,
                 bool before_any_agent = false) {
  const std::string key = vault.string();
  if (state.watches.contains(key)) return;
  // The rounds' scratch folder is made by the sandbox of the first round
  // that writes it, while this watch is being set: a root missing when the
  // watch starts would never be watched, and what a round plants there
  // would stand. Made first, it is watched from the start like the rest.
  // (Never the vault itself, where it is gone.)
  std::error_code made;
  fs::create_directory(vault / kRoundsScratchFolder, made);
  // So are the folders that hold each round's own ones (its log folder and
  // the others), which the first start on this computer makes while this
  // watch is being set.
  for (const fs::path& parent : per_round_parents(vault))
    if (!fs::exists(fs::symlink_status(parent, made))) (void)platform::make_private_folders(parent);
  auto w = std::make_shared<VaultWatch>();
  w->at = VaultPlaces::of(vault);
  w->rounds = std::move(rounds);
  std::vector<fs::path> roots;
  for (const RoundPlace& place : w->at.places) roots.push_back(place.folder);
  VaultWatch* raw = w.get();
  auto watch = platform::TreeWatch::start(
      roots, [raw](const platform::TreeEntrySeen& seen) { on_entry_seen(raw, seen); },
      [raw](const fs::path& folder, const fs::path& root) { return watched_below(raw, folder, root); });
  state.watches[key] = w;
  if (!watch) {
    // Nothing a round makes would be seen: none runs on.
    std::vector<std::string> running;
    for (const RoundPlantRecord& r : w->rounds)
      if (is_round(r)) running.push_back(r.session);
    log::error(kRoundPlantsLog, "round plants: cannot watch the places rounds write on {}: {} — round(s) {} are ended",
               vault.string(), watch.error().display(), named_together(running));
    end_planters(state, w->ended, running, "the places it writes cannot be watched", true);
    return;
  }
  w->watch = std::move(*watch);
  if (!before_any_agent) look_through(state, *w);
}

// The sessions running on tmux: none where tmux is missing or no server of
// it runs (no agent does either).
Result<std::vector<std::string>> running_sessions() { return fence_host()->running_sessions(); }

// The agent sessions on the vault whose sandbox writes it directly and may
// still run (all of them where the running ones cannot be listed): a
// repository that comes back while one runs would be open to its agent.
std::vector<std::string> direct_sessions_running(const fs::path& root) {
  std::vector<std::string> out;
  for (const RoundPlantRecord& r : rounds_on(root))
    if (!r.kept) out.push_back(r.session);
  if (out.empty()) return out;
  const auto sessions = running_sessions();
  if (!sessions) return out;
  std::erase_if(
      out, [&](const std::string& s) { return std::find(sessions->begin(), sessions->end(), s) == sessions->end(); });
  return out;
}

std::optional<std::int64_t> stamp_seconds(std::string name) {
  // "2025-03-01T08-15-00Z" back to "2025-03-01T08:15:00Z".
  if (name.size() != 20 || name[10] != 'T' || name[13] != '-' || name[16] != '-') return std::nullopt;
  name[13] = name[16] = ':';
  auto parsed = base::parse_rfc3339(name);
  if (!parsed) return std::nullopt;
  return parsed->seconds;
}

}  // namespace

std::vector<PlantedEntry> planted_entries(const fs::path& vault, const FenceHost& host) {
  hand_in(host);
  return planted_entries_in(vault, round_writable_folders(vault, host));
}

Result<void> record_round_start(std::string_view session, const fs::path& vault, const FenceHost& host) {
  std::error_code ec;
  return record_round_start(session, vault, host, planted_entries(fs::weakly_canonical(vault, ec), host));
}

Result<void> record_round_start(std::string_view session, const fs::path& vault, const FenceHost& host,
                                std::vector<PlantedEntry> there) {
  hand_in(host);
  auto folder = records_folder();
  if (!folder) return fail(Error("no private folder for the record of what the round may not leave"));
  if (auto made = platform::make_private_folders(*folder); !made) return fail(made.error());
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(vault, ec);
  RoundPlantRecord record{std::string(session), root.string(), base::now_utc_text(), std::move(there),
                          start_stamp_ns()};
  // Held by the supervisor of its calls, a sandbox made only what its
  // keeper would have let it make.
  record.kept = plan_served_by_keeper(session, root) || session_supervised(session);
  const fs::path file = *folder / (std::string(session) + ".json");
  const fs::path part = *folder / (std::string(session) + ".json.part");
  PlantsState& state = plants_state();
  HeldPlants lock(state);
  // A session of this name before was another: its end is not this one's.
  forget_sandbox_end(session);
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
  // The watch is set before the agent's program starts: what its first act
  // makes is seen at once. (Set on a thread while the agent ran, a plant
  // stood for as long as the walk of a large vault took.)
  // Records of other agents, not watched yet (a daemon started again), may
  // hide what those agents made: looked through then.
  auto recorded = rounds_on(root, folder);
  const bool only_this = recorded.size() == 1;
  start_watch(state, root, std::move(recorded), only_this);
  return {};
}

void prepare_round_plant_watch(const fs::path& vault, const FenceHost& host) {
  hand_in(host);
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(vault, ec);
  PlantsState& state = plants_state();
  HeldPlants lock(state);
  if (state.watches.contains(root.string())) return;
  // As record_round_start would: records of agents not watched yet (a
  // daemon started again) are looked through; with none, no agent has
  // started that the first look could find anything of.
  auto recorded = rounds_on(root);
  const bool none = recorded.empty();
  start_watch(state, root, std::move(recorded), none);
}

void forget_unused_round_plant_watch(const fs::path& vault) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(vault, ec);
  PlantsState& state = plants_state();
  std::shared_ptr<VaultWatch> stopping;  // stopped once the lock is let go
  HeldPlants lock(state);
  auto watch = state.watches.find(root.string());
  if (watch == state.watches.end() || !watch->second->rounds.empty()) return;
  stopping = std::move(watch->second);
  state.watches.erase(watch);
}

std::vector<QuarantinedEntry> quarantine_planted(const fs::path& vault, const std::vector<RoundPlantRecord>& recorded,
                                                 const FenceHost& host, const std::vector<std::string>& live) {
  hand_in(host);
  std::vector<QuarantinedEntry> moved;
  if (recorded.empty()) return moved;
  std::vector<RoundPlantRecord> rounds = recorded;
  note_sandbox_ends(rounds);
  const VaultPlaces at = VaultPlaces::of(vault);
  std::vector<UnseenFolder> unseen;
  const std::vector<PlantedEntry> found = planted_entries_in(at.places, &unseen);
  for (const UnseenFolder& folder : unseen)
    log::error(kRoundPlantsLog,
               "round plants: {} could not be looked through at the rounds' end{} — what a round left there is not "
               "moved",
               shown_path(folder.name),
               folder.too_deep ? ": it lies deeper than the system can follow" : ", not even as its owner");
  PlantsState& state = plants_state();
  std::set<std::string> ended;
  for (const PlantedEntry& entry : found) {
    const auto located = at.locate(entry.path);
    if (!located || put_back_by_person(entry)) continue;
    std::vector<std::string> planters = planters_of(at, entry, located->first, rounds);
    std::vector<std::string> beside = persons_sessions_lacking(at, entry, located->first, rounds);
    if (planters.empty() && beside.empty()) continue;
    keep_possible_makers(at, entry, rounds, planters, beside);
    if (planters.empty() && beside.empty() && !unrecorded_sandbox_may_have_made()) continue;
    const std::vector<std::string> persons = planters.empty() ? beside : std::vector<std::string>{};
    // npm's own entries stay while an agent that may have made them runs:
    // it runs its packages' tools from there.
    const auto is_live = [&](const std::string& p) { return std::find(live.begin(), live.end(), p) != live.end(); };
    const bool made_by_a_live_agent =
        std::any_of(planters.begin(), planters.end(), is_live) || std::any_of(persons.begin(), persons.end(), is_live);
    if (made_by_a_live_agent && vault::tool_entry_kind(entry.path, false) == vault::ToolEntry::project_bin) continue;
    if (auto done = put_away(state, at, ended, entry, planters, false, rounds, persons))
      moved.push_back(std::move(*done));
  }
  return moved;
}

void round_session_making(std::string_view session) {
  PlantsState& state = plants_state();
  HeldPlants lock(state);
  state.starting.insert_or_assign(std::string(session), PlantsState::kNotMade);
}

void round_session_made(std::string_view session, bool made) {
  PlantsState& state = plants_state();
  HeldPlants lock(state);
  const auto at = state.starting.find(session);
  if (at == state.starting.end()) return;
  if (made)
    at->second = state.listings;
  else
    state.starting.erase(at);
}

std::uint64_t round_listing_begins() {
  PlantsState& state = plants_state();
  HeldPlants lock(state);
  return ++state.listings;
}

void settle_round_plants(const std::vector<std::string>& live, const FenceHost& host) {
  settle_round_plants(live, host, round_listing_begins());
}

void settle_round_plants(const std::vector<std::string>& live, const FenceHost& host, std::uint64_t listing) {
  hand_in(host);
  PlantsState& state = plants_state();
  // Stopped once the lock is let go: a watch's hand-over may be waiting for
  // it, and a watch ends only after its hand-over.
  std::vector<std::shared_ptr<VaultWatch>> stopping;
  HeldPlants lock(state);
  // A round whose session was made before the listing began is settled by
  // what the listing found; one made since, or still being made, waits.
  std::erase_if(state.starting, [&](const auto& round) { return round.second < listing; });
  const std::vector<RoundPlantRecord> records = read_records();
  std::map<std::string, std::vector<RoundPlantRecord>> by_vault;
  for (const RoundPlantRecord& r : records) by_vault[r.vault].push_back(r);
  const auto is_live = [&](const RoundPlantRecord& r) {
    return std::find(live.begin(), live.end(), r.session) != live.end() || state.starting.contains(r.session);
  };
  auto folder = records_folder();
  for (const auto& [vault, rounds] : by_vault) {
    prune_quarantine(vault, base::unix_now(), host);
    std::vector<RoundPlantRecord> still;
    for (const RoundPlantRecord& r : rounds)
      if (is_live(r)) still.push_back(r);
    // The end of each running one's sandbox is followed: from its start, or
    // from now where its daemon started again.
    for (const RoundPlantRecord& r : still) follow_sandbox_end(r.session, *fence_host());
    if (still.size() == rounds.size()) {
      // A round that runs unwatched (its daemon started again) is watched.
      if (!state.watches.contains(vault)) start_watch(state, vault, std::move(still));
      continue;
    }
    auto watch = state.watches.find(vault);
    // What the watch hands over after this keeps the ends seen so far.
    if (watch != state.watches.end()) note_sandbox_ends(watch->second->rounds);
    quarantine_planted(vault, rounds, host, live);
    for (const RoundPlantRecord& r : rounds) {
      if (is_live(r)) continue;
      std::error_code ec;
      if (folder) fs::remove(*folder / (r.session + ".json"), ec);
      forget_sandbox_end(r.session);
    }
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
  // What the sessions left running made while no watch ran is judged: those
  // paused meanwhile may go on.
  note_watch_settled();
}

std::size_t direct_sessions_watched() { return plants_state().direct_live.load(std::memory_order_relaxed); }

void adopt_running_rounds(const FenceHost& host) {
  hand_in(host);
  // The keepers first: the mounts dead ones left are taken away, and the
  // sessions they served, which can write nothing there, are ended.
  if (const auto vault = host.configured_vault())
    tend_vault_keepers(*vault, kept_writable_folders(*vault, host), host);
  else
    tend_vault_keepers({}, {}, host);
  const std::uint64_t listing = round_listing_begins();
  auto sessions = running_sessions();
  if (!sessions) {
    log::warn(kRoundPlantsLog,
              "round plants: the running rounds could not be listed ({}) — they are watched from "
              "the sweeper's first pass",
              sessions.error().display());
    return;
  }
  std::size_t adopted = 0;
  for (const RoundPlantRecord& r : read_records())
    if (is_round(r) && std::find(sessions->begin(), sessions->end(), r.session) != sessions->end()) ++adopted;
  if (adopted > 0)
    log::info(kRoundPlantsLog, "round plants: watching {} round(s) left running by an earlier daemon", adopted);
  settle_round_plants(*sessions, host, listing);
}

void set_plant_round_ender(PlantRoundEnder ender) {
  PlantsState& state = plants_state();
  HeldPlants lock(state);
  state.ender = std::move(ender);
}

void set_plant_moved_listener(PlantMovedListener listener) {
  PlantsState& state = plants_state();
  HeldPlants lock(state);
  state.moved_listener = std::move(listener);
}

void forget_round_plant_watches() {
  PlantsState& state = plants_state();
  std::map<std::string, std::shared_ptr<VaultWatch>> stopping;
  HeldPlants lock(state);
  stopping.swap(state.watches);
  state.ended_why.clear();
  forget_sandbox_ends();
}

std::optional<std::string> plant_end_reason(std::string_view session) {
  PlantsState& state = plants_state();
  HeldPlants lock(state);
  auto it = state.ended_why.find(std::string(session));
  if (it == state.ended_why.end()) return std::nullopt;
  return it->second;
}

namespace {

// Removes a folder the quarantine holds, whatever modes its entries were
// given: each folder in it is opened to its owner first where the removal
// needs it.
void remove_quarantined(const fs::path& path, std::error_code& ec) {
  fs::remove_all(path, ec);
  if (!ec) return;
  std::vector<fs::path> pending{path};
  while (!pending.empty()) {
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    if (!platform::set_folder_mode(folder, 0700)) continue;
    std::error_code lec;
    for (fs::directory_iterator it(folder, lec), end; !lec && it != end; it.increment(lec)) {
      std::error_code kind;
      if (!it->is_symlink(kind) && it->is_directory(kind)) pending.push_back(it->path());
    }
  }
  ec.clear();
  fs::remove_all(path, ec);
}

// The list of the moves the window showed, beside the list of moves.
std::optional<fs::path> shown_list(const fs::path& vault) {
  const auto list = moved_list(fence_host()->quarantine_places(vault));
  if (!list) return std::nullopt;
  return list->parent_path() / (list->filename().string() + ".shown");
}

std::set<std::string> shown_moves(const fs::path& vault) {
  std::set<std::string> out;
  const auto list = shown_list(vault);
  if (!list) return out;
  const std::string text = platform::read_regular_file(*list, kMovedListLimit).value_or("");
  for (std::string_view line : decisions::split_lines(text))
    if (!line.empty()) out.emplace(line);
  return out;
}

// Whether every move into the quarantine's folder `stamp` that the list
// names was shown to the person.
bool all_shown(const fs::path& vault, const fs::path& stamp, const std::set<std::string>& shown) {
  const auto list = moved_list(fence_host()->quarantine_places(vault));
  if (!list) return true;
  const std::string text = platform::read_regular_file(*list, kMovedListLimit).value_or("");
  for (std::string_view line : decisions::split_lines(text)) {
    auto entry = codec::read_from_text<QuarantinedEntry>(line);
    if (entry && lies_at_or_below(fs::path(entry->moved_to), stamp) && !shown.contains(entry->moved_to)) return false;
  }
  return true;
}

// The lines of the list that stay: those moved within the last 30 days.
std::string kept_lines(const std::string& text, std::int64_t now) {
  std::string kept;
  for (std::string_view line : decisions::split_lines(text)) {
    auto entry = codec::read_from_text<QuarantinedEntry>(line);
    if (!entry) continue;
    auto at = base::parse_rfc3339(entry->at);
    if (at && now - at->seconds > kQuarantineKeptSeconds) continue;
    kept += std::string(line) + "\n";
  }
  return kept;
}

}  // namespace

void prune_quarantine(const fs::path& vault, std::int64_t now, const FenceHost& host) {
  hand_in(host);
  const QuarantinePlaces places = fence_host()->quarantine_places(vault);
  take_in_older_list(places);
  bool pruned = false;
  const std::set<std::string> shown = shown_moves(vault);
  for (const fs::path& top : quarantine_folders(places)) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(top, ec))) continue;
    OpenQuarantine open(top);
    for (fs::directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      if (it->is_symlink(kind) || !it->is_directory(kind)) continue;
      const auto at = stamp_seconds(it->path().filename().string());
      if (!at || now - *at <= kQuarantineKeptSeconds) continue;
      // The person may not have known it went: kept until the window showed it.
      if (!all_shown(vault, it->path(), shown)) continue;
      std::error_code gone;
      remove_quarantined(it->path(), gone);
      if (gone) {
        log::warn(kRoundPlantsLog, "round plants: {} could not be pruned from the quarantine: {}", it->path().string(),
                  gone.message());
        continue;
      }
      pruned = true;
      log::info(kRoundPlantsLog, "round plants: pruned {} from the quarantine: what rounds planted is kept 30 days",
                it->path().string());
    }
  }
  if (!pruned) return;
  // The screen's list keeps only what the quarantines still hold.
  const auto list_path = moved_list(fence_host()->quarantine_places(vault));
  if (!list_path) return;
  auto text = platform::read_regular_file(*list_path, kMovedListLimit);
  if (!text) return;
  const fs::path part = list_path->parent_path() / (list_path->filename().string() + ".part");
  std::error_code ec;
  fs::remove(part, ec);
  if (platform::write_new_private_file(part, kept_lines(*text, now))) (void)platform::rename_path(part, *list_path);
}

std::vector<QuarantinedEntry> recent_quarantined_entries(const fs::path& vault, std::size_t count,
                                                         const FenceHost& host) {
  hand_in(host);
  std::vector<QuarantinedEntry> out;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(vault, ec);
  const auto list_path = moved_list(fence_host()->quarantine_places(root));
  if (!list_path) return out;
  // An older daemon's list, until the quarantine it lies in is closed, is
  // the older part.
  std::string text =
      platform::read_regular_file(list_path->parent_path() / list_path->stem() / kOlderMovedList, kMovedListLimit)
          .value_or("");
  text += platform::read_regular_file(*list_path, kMovedListLimit).value_or("");
  const std::vector<std::string_view> lines = decisions::split_lines(text);
  for (auto line = lines.rbegin(); line != lines.rend() && out.size() < count; ++line) {
    if (base::trim(*line).empty()) continue;
    if (auto entry = codec::read_from_text<QuarantinedEntry>(*line)) out.push_back(std::move(*entry));
  }
  return out;
}

void note_quarantined_entries_shown(const fs::path& vault, const std::vector<QuarantinedEntry>& rows,
                                    const FenceHost& host) {
  hand_in(host);
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(vault, ec);
  const auto list = shown_list(root);
  if (!list || !platform::make_private_folders(list->parent_path())) return;
  const std::set<std::string> known = shown_moves(root);
  std::string more;
  for (const QuarantinedEntry& row : rows)
    if (!known.contains(row.moved_to) && row.moved_to.find('\n') == std::string::npos) more += row.moved_to + "\n";
  if (more.empty()) return;
  if (auto append = platform::AppendFile::open(*list)) (void)append->append(more);
}

namespace {

// Takes one line back out of the list of what was put back (the quarantines'
// lock is held, so nobody else writes the list meanwhile).
void withdraw_put_back(const fs::path& list, const std::string& line) {
  const std::string text = platform::read_regular_file(list, kPlantRecordLimit).value_or("");
  const std::size_t at = text.rfind(line);
  if (at == std::string::npos) return;
  const fs::path part = list.parent_path() / (list.filename().string() + ".part");
  std::error_code ec;
  fs::remove(part, ec);
  if (!platform::write_new_private_file(part, text.substr(0, at) + text.substr(at + line.size())) ||
      !platform::rename_path(part, list))
    log::error(kRoundPlantsLog, "round plants: the list of what was put back still names {}, which was not moved",
               list.string());
}

}  // namespace

Result<std::string> put_back_quarantined(const fs::path& vault, std::string_view moved_to, const FenceHost& host) {
  hand_in(host);
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(vault, ec);
  const std::vector<QuarantinedEntry> listed = recent_quarantined_entries(root, kMovedListLimit, host);
  const auto moved =
      std::find_if(listed.begin(), listed.end(), [&](const QuarantinedEntry& e) { return e.moved_to == moved_to; });
  if (moved == listed.end()) return fail(fmt::format("{} is no entry moved out of this vault", moved_to));
  const fs::path rel(moved->path);
  const std::string plain = rel.lexically_normal().generic_string();
  if (rel.is_absolute() || plain.empty() || plain == "." || plain == ".." || plain.starts_with("../"))
    return fail(fmt::format("{} lay outside the vault: it is not put back", moved->path));
  // Only what one of the vault's quarantines holds, each named exactly.
  const fs::path from(moved->moved_to);
  std::optional<fs::path> holder;
  for (const fs::path& top : quarantine_folders(fence_host()->quarantine_places(root)))
    if (lies_at_or_below(from.lexically_normal(), top) && from.lexically_normal() != top) holder = top;
  if (!holder) return fail(fmt::format("{} lies in no quarantine of this vault", moved->moved_to));
  const fs::path to = root / rel;
  // A repository waits while an agent that writes the vault directly runs:
  // nothing would keep that agent out of its settings and hooks.
  if (names_a_repository_entry(rel.filename().string()))
    if (const auto direct = direct_sessions_running(root); !direct.empty()) {
      log::info(kRoundPlantsLog, "round plants: {} is not put back while session {} writes the vault directly",
                moved->path, named_together(direct));
      const std::string words(decisions::lookup_text("shell", "spoken_put_back_waits", persons_locale())
                                  .value_or("{path} waits: it can be put back once no agent session that writes "
                                            "your notes directly is running."));
      return fail(decisions::fill_placeholders(words, {{"path", moved->path}}));
    }
  PlantsState& state = plants_state();
  HeldPlants lock(state);
  // Held from here to the move, across processes: the daemon neither prunes
  // this entry nor closes its quarantine meanwhile.
  OpenQuarantine open(*holder);
  if (was_put_back(moved_to)) return fail(fmt::format("{} was put back already", moved->path));
  if (fs::exists(fs::symlink_status(to, ec)))
    return fail(fmt::format("something stands at {} now: move it away first", moved->path));
  const auto entry = entry_as_it_stands(from, moved->path);
  if (!entry) return fail(fmt::format("{} is no longer in the quarantine", moved->moved_to));
  // Recorded before the move, so that the watch, which sees it at once,
  // finds it the person's.
  const auto list = put_back_list();
  if (!list || !platform::make_private_folders(list->parent_path()))
    return fail(Error("no private folder for the list of what was put back"));
  const PutBackEntry back{moved->path,  moved->moved_to, entry->device,
                          entry->inode, entry->born_ns,  base::now_utc_text()};
  const std::string line = codec::to_json_text(back) + "\n";
  {
    auto append = platform::AppendFile::open(*list);
    if (!append) return fail(append.error());
    if (auto added = append->append(line); !added) return fail(added.error());
  }
  fs::create_directories(to.parent_path(), ec);
  // Never over what the person made there since the look above.
  auto renamed = platform::rename_no_replace(from, to);
  if (renamed && *renamed) {
    log::info(kRoundPlantsLog, "round plants: {} put back from the quarantine by the person: it stays theirs",
              moved->path);
    return moved->path;
  }
  // Not moved: the list must not say it was, or the window would offer it
  // no more and the quarantine would prune it in time.
  withdraw_put_back(*list, line);
  if (!renamed) return fail(renamed.error());
  return fail(fmt::format("something stands at {} now: move it away first", moved->path));
}

bool was_put_back(std::string_view moved_to) {
  const std::vector<PutBackEntry> all = read_put_back();
  return std::any_of(all.begin(), all.end(), [&](const PutBackEntry& b) { return b.moved_to == moved_to; });
}

}  // namespace qm::agents
