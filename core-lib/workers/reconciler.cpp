#include "core-lib/workers/reconciler.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>
#include <fmt/format.h>

#include "core-lib/integrations/agents/demo_identity.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/daemon_record.h"
#include "core-lib/services/life/story_photo_swap.h"
#include "core-lib/services/photos/photo_access.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/content_hash.h"
#include "base/fs_error.h"
#include "base/frontmatter.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/workers/rollup_frontmatter.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/asset_lock.h"
#include "core/models/vault_layout.h"
#include "platform/idle_memory.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/folder_times.h"

namespace qm::workers::reconciler {

namespace fs = std::filesystem;
using models::AssetFrontmatter;
using models::AssetStatus;
using models::AudioStatus;
using models::VisualStatus;

namespace {

constexpr std::string_view kRecordingsSuffix = "Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings";

std::optional<fs::file_time_type> modified_at(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return t;
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::string path_text(const fs::path& p) { return base::display_path(p); }

json::Value status_payload(const fs::path& note, const AssetFrontmatter& fm) {
  json::Value v = json::Value::object();
  v["file_path"] = json::Value(path_text(note));
  v["status"] = json::Value(models::lower_name(fm.status));
  v["audio_status"] = fm.audio_status ? json::Value(models::lower_name(*fm.audio_status)) : json::Value();
  v["visual_status"] = fm.visual_status ? json::Value(models::lower_name(*fm.visual_status)) : json::Value();
  return v;
}

// The recording a voice note was made from.
fs::path source_path(const AssetFrontmatter& fm, const fs::path& recordings) {
  const bool from_app = !fm.voice_source || *fm.voice_source == models::VoiceSource::apple_voice_memos;
  return from_app ? recordings / *fm.source_file : fs::path(*fm.source_file);
}

// The recording's content hash, none when it is missing or cannot be read:
// the stored one when a fact known of the recording as it stands tells it,
// else read whole (and known from then on once the recording has settled).
std::optional<std::string> recording_hash(const fs::path& source, const std::string& stored, SeenMtimes& seen) {
  const auto stamp = platform::file_stamp(source);
  if (!stamp) return std::nullopt;
  if (const std::uint64_t fact = SeenMtimes::recording_fact(source.native(), *stamp, stored);
      seen.knows_recording(fact)) {
    seen.keep_recording(fact);
    return stored;
  }
  const long long began = platform::latest_file_stamp_ns();
  seen.count_recording_read();
  auto hashed = base::file_xxhash_stamped(source);
  if (!hashed) return std::nullopt;
  if (hashed->hash == stored && hashed->opened == hashed->ended && seen.settled(hashed->ended, began))
    seen.keep_recording(SeenMtimes::recording_fact(source.native(), hashed->ended, stored));
  return std::move(hashed->hash);
}

bool source_check(const fs::path& note, AssetFrontmatter& fm, const fs::path& recordings, ReconcileCounts& counts,
                  SeenMtimes& seen) {
  if (fm.status != AssetStatus::done || !fm.source_file || !fm.source_file_xxhash) return false;
  // A photo has nothing to transcribe: the transcription queued here would
  // never be taken (only voice memos and videos are), and the note would
  // stay pending for good.
  if (fm.media_type == std::optional<std::string>("photo")) return false;
  auto hash = recording_hash(source_path(fm, recordings), *fm.source_file_xxhash, seen);
  if (!hash || *hash == *fm.source_file_xxhash) return false;
  log::info(kReconcilerTarget, "Source file changed for {}: stored={}, current={} - re-queuing for transcription",
            path_text(note), *fm.source_file_xxhash, *hash);
  fm.status = AssetStatus::pending;
  fm.audio_status = AudioStatus::pending;
  fm.transcription.reset();
  fm.transcription_error.reset();
  fm.transcribed_at.reset();
  fm.source_file_xxhash.reset();
  ++counts.source_changed;
  return true;
}

// The photo library of this platform (a demo identity's generated one) tells
// no modification dates, so a finished photo's note is never re-queued.
bool photo_check(const fs::path&, AssetFrontmatter&, ReconcileCounts&) { return false; }

bool release_stale_lock(const fs::path& note, AssetFrontmatter& fm, ReconcileCounts& counts) {
  if (!fm.lock || models::asset_lock_is_active(fm.lock)) return false;
  ++counts.stale_found;
  log::warn(kReconcilerTarget, "Found stale lock on {}: {} (resetting to pending)", path_text(note), *fm.lock);
  fm.lock.reset();
  if (fm.status == AssetStatus::pending || fm.status == AssetStatus::processing) {
    if (fm.visual_status == VisualStatus::processing) {
      log::info(kReconcilerTarget, "Resetting visual_status from Processing to Pending");
      fm.visual_status = VisualStatus::pending;
    }
    const bool visual_settled =
        fm.visual_status == VisualStatus::done || fm.visual_status == VisualStatus::not_applicable;
    if (fm.audio_status == AudioStatus::processing) {
      log::info(kReconcilerTarget, "Resetting audio_status from Processing to Pending");
      fm.audio_status = AudioStatus::pending;
      fm.status = AssetStatus::pending;
    } else if (fm.audio_status == AudioStatus::done || fm.audio_status == AudioStatus::not_applicable ||
               fm.audio_status == AudioStatus::cancelled) {
      fm.status = visual_settled ? AssetStatus::done : AssetStatus::pending;
    } else {
      fm.status = AssetStatus::pending;
    }
  }
  ++counts.reset;
  log::info(kReconcilerTarget, "Reset stale lock on {}", path_text(note));
  return true;
}

// Where an admitted note is read and rewritten, its links resolved: a link
// at the file it leads to (mended there, so the link stays), any other note
// in its folder as that folder resolves (`real_folder`, when known). Read at
// that real path, a note for which a link was planted since, in its place
// or on the way, reads nothing; so does a link that leads nowhere.
fs::path real_place(const fs::path& note, bool link, const std::optional<fs::path>& real_folder) {
  if (link) return platform::resolved_path(note).value_or(note);
  return real_folder ? *real_folder / note.filename() : note;
}

// Whether the fence lets the walked note in; one left out is named once.
bool admitted(services::VaultFence::NoteCheck& check, const fs::path& folder, const fs::path& note, bool link) {
  return (!link && check.admits_plain_notes_of(folder)) || check.admits(note, link);
}

Result<void> write_back(const fs::path& note, const fs::path& file, std::string_view text, const AssetFrontmatter& fm,
                        const runtime::EventEmitter* events) {
  auto yaml = models::asset_frontmatter_to_yaml(fm);
  if (!yaml) return fail(std::move(yaml.error()));
  auto rewritten = base::rewrite_frontmatter_text(text, *yaml, path_text(note));
  if (!rewritten) return fail(std::move(rewritten.error()));
  if (auto written = base::write_file_atomically(file, *rewritten); !written) return written;
  if (events) events->emit("asset-status-updated", status_payload(note, fm));
  return {};
}

// The most of a note read at first: a voice note's front matter fits in it
// many times over, and the transcript after it is not wanted.
constexpr std::uint64_t kNoteHeadBytes = 16 * 1024;

// The modification time of a stamp, as fs::last_write_time gives it.
fs::file_time_type file_time_of(long long modified_ns) {
  const std::chrono::sys_time<std::chrono::nanoseconds> at{std::chrono::nanoseconds(modified_ns)};
  return std::chrono::file_clock::from_sys(at);
}

// Whether `head` holds the whole front matter: its closing line and the
// line's end, so that the rest of the note cannot change what it reads.
bool holds_frontmatter(std::string_view head) {
  auto frame = base::frame_note(head);
  return frame && frame->body_begin < head.size();
}

// What the check reads of a note: a text holding its front matter (the
// note's head, or all of it when the front matter runs past the head), and
// the modification time of the file read. A plain note is read as the entry
// `name` of its listed folder open at `folder_fd`, with one open whose stat
// gives the time; a link (`folder_fd` -1) at its real place.
struct NoteHead {
  std::string text;
  std::optional<fs::file_time_type> mtime;
  std::optional<bool> many_names;  // known when read as a folder's entry
};
Result<NoteHead> read_note_head(const fs::path& note, const fs::path& file, int folder_fd, const char* name) {
  NoteHead head;
  if (folder_fd >= 0) {
    platform::ReadFileState state;
    auto text = base::read_bounded_head(folder_fd, name, note, base::FileKind::note, kNoteHeadBytes, state);
    if (!text) return fail(std::move(text.error()));
    head.mtime = file_time_of(state.stamp.modified_ns);
    head.many_names = state.many_names;
    if (text->size() >= state.stamp.size || holds_frontmatter(*text)) {
      head.text = std::move(*text);
      return head;
    }
  } else {
    head.mtime = modified_at(note);
  }
  auto text = base::read_bounded_at_real_path(file, note, base::FileKind::note);
  if (!text) return fail(std::move(text.error()));
  head.text = std::move(*text);
  return head;
}

// Checks and repairs one asset note the fence admitted and a quick sweep did
// not pass over, `note` as walked (what the log, the events and the seen
// times name) and `file` its real place. Only its front matter is read; a
// note to be rewritten is read again whole, its body kept as it is then. A
// note it cannot read or write keeps its old text.
// Answers whether the file read has other names, when the read told it.
Result<std::optional<bool>> reconcile_asset_note(const fs::path& note, const fs::path& file, int folder_fd,
                                                 const char* name, const NoteCheckContext& context,
                                                 ReconcileCounts& counts, SeenMtimes& seen,
                                                 const runtime::EventEmitter* events) {
  auto head = read_note_head(note, file, folder_fd, name);
  if (!head) return fail(std::move(head.error()));
  auto fm = models::read_asset_frontmatter(head->text);
  if (!fm) return fail(std::move(fm.error()));

  const bool requeued = context.recordings_dir && source_check(note, *fm, *context.recordings_dir, counts, seen);
  bool changed = requeued;
  if (context.photo_checks) changed |= photo_check(note, *fm, counts);
  changed |= release_stale_lock(note, *fm, counts);

  if (changed) {
    auto text = base::read_bounded_at_real_path(file, note, base::FileKind::note);
    if (!text) return fail(std::move(text.error()));
    // As the whole note reads: a transcript kept in the body goes into the
    // record, unless the recording changed and sends it back.
    if (!requeued) models::take_body_transcription(*fm, *text);
    if (auto written = write_back(note, file, *text, *fm, events); !written) return fail(std::move(written.error()));
  }
  if (fm->lock) {
    seen.erase(note.native());  // a live lock: read again at every sweep
  } else if (changed) {
    if (auto t = modified_at(note)) seen.set(note.native(), *t);
  } else if (head->mtime) {
    seen.set(note.native(), *head->mtime);
  }
  return changed ? std::nullopt : head->many_names;
}

// Entries of one folder, in listing order.
Result<std::vector<fs::directory_entry>> list_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(fmt::format("Failed to read {}: {}", path_text(folder), ec.message()));
  std::vector<fs::directory_entry> out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(fmt::format("Failed to read an entry of {}: {}", path_text(folder), ec.message()));
    out.push_back(*it);
  }
  if (ec) return fail(fmt::format("Failed to read an entry of {}: {}", path_text(folder), ec.message()));
  return out;
}

Result<bool> is_plain_folder(const fs::directory_entry& entry) {
  std::error_code ec;
  const fs::file_status st = entry.symlink_status(ec);
  if (ec) return fail(fmt::format("Failed to read the kind of {}: {}", path_text(entry.path()), ec.message()));
  return fs::is_directory(st);
}

// A note's name as a path's extension tells it: ends with ".md", and is more
// than that (".md" alone is a hidden file's name).
bool is_note_name(std::string_view name) { return name.size() > 3 && name.ends_with(".md"); }

fs::file_time_type file_time_of(const platform::EntryFacts& facts) {
  return file_time_of(facts.mtime_seconds * 1'000'000'000LL + facts.mtime_nanos);
}

}  // namespace

class SweepPacer {
 public:
  explicit SweepPacer(const SweepPace& pace) : pace_(pace), began_(Clock::now()), cpu_began_(thread_cpu_ns()) {}

  // After each note the sweep checked: waits while its processor time runs
  // ahead of its share; false once a stop is requested.
  bool step() {
    if (pace_.stop.stop_requested()) return false;
    if (unpaced_ || ++steps_ % kStepsBetweenLooks != 0) return true;
    const auto passed = Clock::now() - began_;
    if (passed >= pace_.longest) {
      unpaced_ = true;
      return true;
    }
    const double used_ns = static_cast<double>(thread_cpu_ns() - cpu_began_);
    const auto owed = std::chrono::nanoseconds(static_cast<long long>(used_ns / pace_.cpu_share)) - passed;
    if (owed < kLeastWait) return true;
    // A wait on the stop itself, so that a stop ends it at once.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, pace_.stop, std::min<Clock::duration>(owed, pace_.longest - passed), [] { return false; });
    return !pace_.stop.stop_requested();
  }

 private:
  using Clock = std::chrono::steady_clock;
  // The clocks are looked at every so many notes, and a wait is taken only
  // once it would be long enough to spare the wake-ups of many short ones.
  static constexpr std::uint64_t kStepsBetweenLooks = 32;
  static constexpr auto kLeastWait = std::chrono::milliseconds(500);
  static long long thread_cpu_ns() {
    timespec at{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return at.tv_sec * 1'000'000'000LL + at.tv_nsec;
  }
  const SweepPace& pace_;
  const Clock::time_point began_;
  const long long cpu_began_;
  std::uint64_t steps_ = 0;
  bool unpaced_ = false;
};

namespace {

constexpr std::string_view kSweepStopped = "The sweep was stopped";

// Notes one, two or three levels below a `voice` or `photos` folder. The
// quick sweep passes over an unchanged note with one stat, relative to its
// open folder, and one look-up of its path text: no path is made and nothing
// is read; every other note gets the whole check. The fence judges a plain
// note by its folder, resolved once for all the notes in it, and a link by
// where it leads.
class NoteWalk {
 public:
  NoteWalk(const services::VaultFence& fence, const NoteCheckContext& context, ReconcileCounts& counts,
           SeenMtimes& seen, const runtime::EventEmitter* events)
      : check_(fence, kReconcilerTarget), context_(context), counts_(counts), seen_(seen), events_(events) {}

  Result<void> walk(const fs::path& folder, int level) {
    if (!context_.full_sweep) {
      if (const SeenMtimes::QuietFolder* quiet = seen_.quiet(folder)) {
        counts_.checked += quiet->notes;
        counts_.skipped_unchanged += quiet->notes;
        const std::vector<fs::path> below = quiet->folders;
        for (const fs::path& next : below)
          if (auto walked = walk(next, level + 1); !walked) return walked;
        return {};
      }
    }
    // Watched before it is listed, so that the listing stands in for the
    // next one until the watch tells of a change; a full sweep, which reads
    // every note, finds the folders quiet for the quick sweeps after it.
    bool quiet = seen_.watch(folder);
    SeenMtimes::QuietFolder record;
    platform::FolderListing listing(folder);
    if (!listing.is_open())
      return fail(fmt::format("Failed to read {}: {}", path_text(folder), listing.error().message()));
    std::string prefix = folder.native();
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    std::optional<fs::path> real_folder;  // resolved when a note of it is first read
    bool resolved = false;
    int folder_fd = -1;
    std::string_view name;
    platform::EntryKind kind;
    while (listing.next(name, kind)) {
      if (is_note_name(name)) {
        bool link = kind == platform::EntryKind::link;
        if (kind == platform::EntryKind::unknown) {
          auto facts = listing.facts(name, false);
          link = facts && facts->link;
        }
        if ((link || !check_.admits_plain_notes_of(folder)) && !check_.admits(folder / name, link)) continue;
        ++counts_.checked;
        ++record.notes;
        // A link's note changes where it leads, of which this folder hears nothing.
        if (link) quiet = false;
        if (skip_unchanged(listing, prefix, name, quiet)) continue;
        const fs::path note = folder / name;
        if (!link && !resolved) {
          real_folder = platform::resolved_path(folder);
          resolved = true;
          // The listed folder's own entries are read when it lies where the
          // folder resolves: no link met on the way to a note then.
          if (real_folder && listing.path() == *real_folder) folder_fd = listing.fd();
        }
        auto done = reconcile_asset_note(note, real_place(note, link, real_folder), link ? -1 : folder_fd, name.data(),
                                         context_, counts_, seen_, events_);
        if (context_.pacer && !context_.pacer->step()) return fail(std::string(kSweepStopped));
        if (!done) {
          log::warn(kReconcilerTarget, "Failed to reconcile asset {}: {}", path_text(note), done.error().display());
          quiet = false;
        } else if (quiet) {
          // A note left locked is read at every sweep; one with another
          // name can change through it unheard.
          key_.assign(prefix).append(name);
          std::optional<bool> many_names = *done;
          if (!many_names) {
            const auto facts = listing.facts(name, true);
            if (facts) many_names = facts->stamp.many_names;
          }
          quiet = seen_.find(key_).has_value() && many_names && !*many_names;
        }
        continue;
      }
      if (level >= 3) continue;
      // A plain folder, not a link to one.
      bool folder_entry = kind == platform::EntryKind::folder;
      if (kind == platform::EntryKind::unknown) {
        auto facts = listing.facts(name, false);
        if (!facts)
          return fail(fmt::format("Failed to read the kind of {}: {}", path_text(folder / name),
                                  std::make_error_code(std::errc::no_such_file_or_directory).message()));
        folder_entry = facts->folder && !facts->link;
      }
      if (!folder_entry) continue;
      record.folders.push_back(folder / name);
      if (auto walked = walk(record.folders.back(), level + 1); !walked) return walked;
    }
    if (listing.error())
      return fail(fmt::format("Failed to read an entry of {}: {}", path_text(folder), listing.error().message()));
    if (quiet) seen_.set_quiet(folder, std::move(record));
    return {};
  }

 private:
  // Clears `quiet` for a note skipped that has another name elsewhere.
  bool skip_unchanged(const platform::FolderListing& listing, const std::string& prefix, std::string_view name,
                      bool& quiet) {
    if (context_.full_sweep) return false;
    key_.assign(prefix).append(name);
    const auto known = seen_.find(key_);
    if (!known) return false;
    auto facts = listing.facts(name, true);
    if (!facts || facts->folder || file_time_of(*facts) != *known) return false;
    ++counts_.skipped_unchanged;
    if (facts->stamp.many_names) quiet = false;
    return true;
  }

  services::VaultFence::NoteCheck check_;
  const NoteCheckContext& context_;
  ReconcileCounts& counts_;
  SeenMtimes& seen_;
  const runtime::EventEmitter* events_;
  std::string key_;  // the path text of the note looked up, kept for its room
};

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::size_t SeenMtimes::place_of(std::uint64_t key) const {
  const std::size_t mask = slots_.size() - 1;
  // The hash's low bits may follow the path's last characters: mixed first.
  for (std::size_t at = (key * 0x9e3779b97f4a7c15ull >> 20) & mask;; at = (at + 1) & mask)
    if (slots_[at].key == key || slots_[at].key == kEmpty) return at;
}

void SeenMtimes::grow() {
  // Twice the room when more than half of it holds times, else the same
  // room rebuilt without the erased slots.
  std::vector<Slot> old = std::exchange(slots_, {});
  slots_.resize(std::max<std::size_t>(1024, live_ * 2 >= old.size() ? old.size() * 2 : old.size()));
  used_ = live_;
  for (const Slot& slot : old)
    if (slot.key > kErased) slots_[place_of(slot.key)] = slot;
}

void SeenMtimes::set(std::string_view path, fs::file_time_type t) {
  const std::uint64_t key = key_of(path);
  // At most three quarters used, so that every search meets an empty slot.
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  Slot& slot = slots_[place_of(key)];
  if (slot.key == kEmpty) {
    ++used_;
    ++live_;
  }
  const Slot now{key, t.time_since_epoch().count()};
  if (slot.key != now.key || slot.time != now.time) ++changes_;
  slot = now;
}

void SeenMtimes::erase(std::string_view path) {
  const std::uint64_t key = key_of(path);
  if (slots_.empty()) return;
  Slot& slot = slots_[place_of(key)];
  if (slot.key != key) return;
  // Left marked, so that a search for a key placed after it goes on.
  slot.key = kErased;
  --live_;
  ++changes_;
}

namespace {

// The kept list: this mark, the number of times, then each time's key and
// time, eight bytes each in the machine's order (it is read back on the
// same machine); then the number of recording facts and each fact, eight
// bytes. A list of the first form holds no facts.
constexpr std::string_view kSeenMark = "quillmoor seen times 2\n";
constexpr std::string_view kSeenMarkWithoutRecordings = "quillmoor seen times 1\n";

}  // namespace

std::string SeenMtimes::to_bytes() const {
  std::string out(kSeenMark);
  const std::uint64_t count = live_;
  const std::uint64_t facts = recordings_.size();
  out.reserve(out.size() + sizeof count + count * sizeof(Slot) + sizeof facts + facts * sizeof(std::uint64_t));
  out.append(reinterpret_cast<const char*>(&count), sizeof count);
  for (const Slot& slot : slots_) {
    if (slot.key <= kErased) continue;
    out.append(reinterpret_cast<const char*>(&slot.key), sizeof slot.key);
    out.append(reinterpret_cast<const char*>(&slot.time), sizeof slot.time);
  }
  out.append(reinterpret_cast<const char*>(&facts), sizeof facts);
  out.append(reinterpret_cast<const char*>(recordings_.data()), facts * sizeof(std::uint64_t));
  return out;
}

std::optional<SeenMtimes> SeenMtimes::from_bytes(std::string_view bytes) {
  const bool with_recordings = bytes.starts_with(kSeenMark);
  if (!with_recordings && !bytes.starts_with(kSeenMarkWithoutRecordings)) return std::nullopt;
  bytes.remove_prefix(kSeenMark.size());
  std::uint64_t count = 0;
  if (bytes.size() < sizeof count) return std::nullopt;
  std::memcpy(&count, bytes.data(), sizeof count);
  bytes.remove_prefix(sizeof count);
  constexpr std::size_t kEach = sizeof(std::uint64_t) + sizeof(fs::file_time_type::rep);
  if (bytes.size() / kEach < count) return std::nullopt;
  std::string_view facts = bytes.substr(count * kEach);
  bytes = bytes.substr(0, count * kEach);
  SeenMtimes seen;
  if (with_recordings) {
    std::uint64_t known = 0;
    if (facts.size() < sizeof known) return std::nullopt;
    std::memcpy(&known, facts.data(), sizeof known);
    facts.remove_prefix(sizeof known);
    if (facts.size() % sizeof(std::uint64_t) != 0 || facts.size() / sizeof(std::uint64_t) != known) return std::nullopt;
    seen.recordings_.resize(known);
    // An empty list has no storage to copy into.
    if (known > 0) std::memcpy(seen.recordings_.data(), facts.data(), facts.size());
    // Looked up by halving: put in order whatever order they came in.
    std::sort(seen.recordings_.begin(), seen.recordings_.end());
    seen.recordings_.erase(std::unique(seen.recordings_.begin(), seen.recordings_.end()), seen.recordings_.end());
  } else if (!facts.empty()) {
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    Slot slot;
    std::memcpy(&slot.key, bytes.data() + i * kEach, sizeof slot.key);
    std::memcpy(&slot.time, bytes.data() + i * kEach + sizeof slot.key, sizeof slot.time);
    if (slot.key <= kErased) return std::nullopt;
    if ((seen.used_ + 1) * 4 > seen.slots_.size() * 3) seen.grow();
    Slot& place = seen.slots_[seen.place_of(slot.key)];
    if (place.key == kEmpty) {
      ++seen.used_;
      ++seen.live_;
    }
    place = slot;
  }
  return seen;
}

std::uint64_t SeenMtimes::recording_fact(std::string_view source, const platform::FileStamp& stamp,
                                         std::string_view hash) {
  const unsigned long long numbers[] = {stamp.id.device, stamp.id.inode, stamp.size,
                                        static_cast<unsigned long long>(stamp.modified_ns),
                                        static_cast<unsigned long long>(stamp.changed_ns)};
  std::string folded(reinterpret_cast<const char*>(numbers), sizeof numbers);
  folded.append(source).push_back('\0');
  folded.append(hash);
  return std::hash<std::string_view>{}(folded);
}

bool SeenMtimes::knows_recording(std::uint64_t fact) const {
  return std::binary_search(recordings_.begin(), recordings_.end(), fact);
}

void SeenMtimes::keep_recording(std::uint64_t fact) {
  // Room for the facts known already, so that a steady sweep grows it once.
  if (found_recordings_.empty()) found_recordings_.reserve(recordings_.size() + 64);
  found_recordings_.push_back(fact);
}

bool SeenMtimes::settled(const platform::FileStamp& stamp, long long hash_began_ns) const {
  return stamp.modified_ns <= hash_began_ns - settle_margin_ns_ &&
         stamp.changed_ns <= hash_began_ns - settle_margin_ns_;
}

void SeenMtimes::settle_recordings(bool whole) {
  std::vector<std::uint64_t> found = std::exchange(found_recordings_, {});
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  if (!whole) {
    if (found.empty()) return;
    std::vector<std::uint64_t> merged;
    merged.reserve(recordings_.size() + found.size());
    std::set_union(recordings_.begin(), recordings_.end(), found.begin(), found.end(), std::back_inserter(merged));
    found = std::move(merged);
  }
  if (found == recordings_) return;
  // Held for as long as the daemon runs: no room spare.
  if (found.capacity() > found.size() + found.size() / 8) found.shrink_to_fit();
  recordings_ = std::move(found);
  ++changes_;
}

const SeenMtimes::QuietFolder* SeenMtimes::quiet(const fs::path& folder) const {
  const auto at = quiet_.find(folder.native());
  return at == quiet_.end() ? nullptr : &at->second;
}

bool SeenMtimes::watch(const fs::path& folder) {
  if (!watch_tried_) {
    watch_tried_ = true;
    if (auto opened = platform::ChangeWatch::open()) watch_ = std::move(*opened);
  }
  if (!watch_ || !platform::ChangeWatch::sees_every_change(folder)) return false;
  return watch_->watch(folder, 0).has_value();
}

void SeenMtimes::set_quiet(const fs::path& folder, QuietFolder record) {
  quiet_.insert_or_assign(folder.native(), std::move(record));
}

void SeenMtimes::take_changes(bool full_sweep, const std::string& fence) {
  const bool same_fence = fence == fence_;
  fence_ = fence;
  if (!watch_) return;
  std::vector<platform::ChangeWatch::Entry> changed;
  if (!watch_->changed_entries(changed) || full_sweep || !same_fence) {
    quiet_.clear();
    return;
  }
  for (const platform::ChangeWatch::Entry& entry : changed) quiet_.erase(entry.folder.native());
}

fs::path voice_memos_recordings_dir() {
  auto home = base::home_dir();
  if (!home) return {};
  return *home / kRecordingsSuffix;
}

bool timestamps_differ(std::string_view stored, std::string_view current) {
  if (stored == current) return false;
  auto a = base::parse_rfc3339(stored);
  auto b = base::parse_rfc3339(current);
  if (!a || !b) return true;
  const std::int64_t ns = (a->seconds - b->seconds) * 1'000'000'000 +
                          (static_cast<std::int64_t>(a->nanos) - static_cast<std::int64_t>(b->nanos));
  return ns / 1'000'000'000 != 0;  // whole seconds, cut toward zero
}

Result<void> reconcile_folder(const fs::path& folder, const services::VaultFence& fence,
                              const NoteCheckContext& context, ReconcileCounts& counts, SeenMtimes& seen,
                              const runtime::EventEmitter* events) {
  std::error_code ec;
  (void)fs::status(folder, ec);
  if (ec || !path_exists(folder)) return {};
  auto entries = list_folder(folder);
  if (!entries) return fail(std::move(entries.error()));
  NoteWalk walk(fence, context, counts, seen, events);
  for (const fs::directory_entry& entry : *entries) {
    auto folder_kind = is_plain_folder(entry);
    if (!folder_kind) return fail(std::move(folder_kind.error()));
    if (!*folder_kind) continue;  // notes lying in the folder itself are not asset notes
    if (auto walked = walk.walk(entry.path(), 1); !walked) return walked;
  }
  return {};
}

bool rollup_lock_is_stale(std::string_view lock, std::int64_t max_age) {
  return rollup_lock_is_stale(lock, max_age, now_seconds());
}

bool rollup_lock_is_stale(std::string_view lock, std::int64_t max_age, std::int64_t now) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = lock.find(':', start);
    pieces.push_back(lock.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() != 3) {
    log::warn(kReconcilerTarget, "Invalid lock format: {}", lock);
    return true;
  }
  std::string_view digits = pieces[2];
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t taken = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), taken);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    log::warn(kReconcilerTarget, "Invalid lock timestamp: {}", pieces[2]);
    return true;
  }
  const std::int64_t age = now - taken;
  if (age < 0) {
    log::warn(kReconcilerTarget, "Lock timestamp is in the future: {}", lock);
    return true;
  }
  return age > max_age;
}

Result<void> reconcile_rollup_folder(const fs::path& folder, const services::VaultFence& fence, ReconcileCounts& counts,
                                     const runtime::EventEmitter* events) {
  if (!path_exists(folder)) return {};
  auto files = base::list_asset_files(folder);
  if (!files) return fail(std::move(files.error()));
  services::VaultFence::NoteCheck check(fence, kReconcilerTarget);
  for (const fs::path& file : *files) {
    std::error_code ec;
    const bool link = fs::is_symlink(fs::symlink_status(file, ec));
    if (!admitted(check, file.parent_path(), file, link)) continue;
    ++counts.checked;
    const fs::path real = real_place(file, link, link ? std::nullopt : platform::resolved_path(file.parent_path()));
    auto text = base::read_bounded_at_real_path(real, file, base::FileKind::note);
    if (!text) {
      log::warn(kReconcilerTarget, "Failed to read rollup {}: {}", path_text(file), text.error().display());
      continue;
    }
    auto block = base::find_frontmatter(*text);
    if (!block) continue;
    auto fm = rollup_frontmatter_from_yaml(*block);
    if (!fm) {
      log::warn(kReconcilerTarget, "Failed to parse rollup frontmatter {}: {}", path_text(file), fm.error().display());
      continue;
    }
    if (!fm->lock || !rollup_lock_is_stale(*fm->lock, kRollupLockMaxAge)) continue;
    ++counts.stale_found;
    log::warn(kReconcilerTarget, "Found stale lock on rollup {}: {} (resetting to pending)", path_text(file),
              *fm->lock);
    fm->rollup_status = "pending";
    fm->lock.reset();
    fm->lock_acquired_at.reset();
    auto yaml = rollup_frontmatter_to_yaml(*fm);
    if (!yaml) return fail(std::move(yaml.error()));
    auto rewritten = base::rewrite_frontmatter_text(*text, *yaml, path_text(file));
    if (!rewritten) return fail(std::move(rewritten.error()));
    if (auto written = base::write_file_atomically(real, *rewritten); !written) return written;
    ++counts.reset;
    log::info(kReconcilerTarget, "Reset stale lock on rollup {}", path_text(file));
    if (events) events->emit("rollup-updated", json::Value(path_text(file)));
  }
  return {};
}

std::string_view life_entry_state(const codec::yaml::Value& frontmatter) {
  using Kind = codec::yaml::Value::Kind;
  auto text_of = [&](std::string_view key) -> std::optional<std::string> {
    const codec::yaml::Value* v = frontmatter.find(key);
    if (v == nullptr || v->kind != Kind::String) return std::nullopt;
    std::string trimmed(base::trim(v->text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  };
  if (const codec::yaml::Value* edited = frontmatter.find("entry_edited");
      edited != nullptr && edited->kind == Kind::Bool && edited->boolean)
    return "edited";
  if (text_of("entry")) return "drafted";
  if (auto status = text_of("status")) {
    if (*status == "drafted") return "drafted";
    if (*status == "outline") return "outline";
  }
  return "archive";
}

Result<ReconcileCounts> run_sweep(const SweepInputs& inputs, bool full_sweep, SeenMtimes& seen,
                                  const runtime::EventEmitter* events, const SweepPace* pace) {
  ReconcileCounts counts;
  std::optional<SweepPacer> pacer;
  if (pace) pacer.emplace(*pace);
  // However the sweep ends, the facts it found of recordings are kept.
  struct SettleRecordings {
    SeenMtimes& seen;
    bool whole = false;
    ~SettleRecordings() { seen.settle_recordings(whole); }
  } settle{seen};
  std::optional<fs::path> recordings;
  const auto loaded = config::load_config();
  if (loaded) {
    recordings = inputs.recordings_dir ? *inputs.recordings_dir : voice_memos_recordings_dir();
  } else {
    log::warn(kReconcilerTarget, "Failed to load config for source hash checking: {}", loaded.error().display());
  }
  std::vector<fs::path> vault =
      services::VaultFence::for_registry(inputs.registry_dir, loaded ? &*loaded : nullptr).folders();
  if (inputs.notes_dir) vault.push_back(*inputs.notes_dir);
  const services::VaultFence fence(vault);
  std::string fence_names;
  for (const fs::path& folder : vault) fence_names.append(folder.native()).push_back('\0');
  seen.take_changes(full_sweep, fence_names);
  const NoteCheckContext voice{.full_sweep = full_sweep,
                               .recordings_dir = recordings,
                               .photo_checks = false,
                               .pacer = pacer ? &*pacer : nullptr};
  // The three kinds of folder are found in one walk of the registry.
  constexpr std::string_view kFolderNames[] = {"voice", "media", "photos"};
  const std::vector<std::vector<fs::path>> found = base::find_named_dirs(inputs.registry_dir, kFolderNames);
  for (const fs::path& folder : found[0]) {
    if (auto done = reconcile_folder(folder, fence, voice, counts, seen, events); !done)
      return fail(std::move(done.error()));
  }
  // The media watcher's notes name their files by absolute path: a file
  // changed since it was processed is sent back the same way.
  for (const fs::path& folder : found[1]) {
    if (auto done = reconcile_folder(folder, fence, voice, counts, seen, events); !done)
      return fail(std::move(done.error()));
  }
  settle.whole = full_sweep && recordings.has_value();
  const photos::PhotoAccessState access = photos::photo_access_state(agents::load_active_identity().has_value());
  if (access.kind == photos::PhotoAccessState::Kind::granted) {
    const NoteCheckContext photo{.full_sweep = full_sweep,
                                 .recordings_dir = std::nullopt,
                                 .photo_checks = true,
                                 .pacer = pacer ? &*pacer : nullptr};
    for (const fs::path& folder : found[2]) {
      if (auto done = reconcile_folder(folder, fence, photo, counts, seen, events); !done)
        return fail(std::move(done.error()));
    }
  } else {
    log::debug(kReconcilerTarget, "Skipping photo reconciliation: Photos permission not granted");
  }
  fs::path notes;
  if (inputs.notes_dir) {
    notes = *inputs.notes_dir;
  } else {
    auto config = config::load_config();
    if (!config) return counts;
    notes = models::notes_dir(*config);
  }
  for (std::string_view life : {"life/days", "life/weeks", "life/months", "life/years"}) {
    if (auto done = reconcile_rollup_folder(notes / life, fence, counts, events); !done)
      return fail(std::move(done.error()));
  }
  // Photos deleted from the library are swapped out of the life story's
  // notes; the job reads the index on a connection of its own.
  if (full_sweep) {
    if (auto config = config::load_config(); config) counts.story_photos_swapped += life::run_story_photo_swap(*config);
  }
  return counts;
}

std::optional<std::string> summary_line(const ReconcileCounts& c, bool full_sweep) {
  if (c.checked == 0 && c.source_changed == 0 && c.photo_hash_changed == 0 && c.story_photos_swapped == 0)
    return std::nullopt;
  const std::uint64_t read = c.checked > c.skipped_unchanged ? c.checked - c.skipped_unchanged : 0;
  return fmt::format(
      "Reconciliation complete: checked={} ({} skipped unchanged, {} read), full_sweep={}, stale_found={}, reset={}, "
      "source_changed={}, photo_hash_changed={}, deleted_marked={}, story_photos_swapped={}, fetch_retried={}",
      c.checked, c.skipped_unchanged, read, full_sweep, c.stale_found, c.reset, c.source_changed, c.photo_hash_changed,
      c.deleted_marked, c.story_photos_swapped, c.fetch_retried);
}

namespace {

constexpr std::uint64_t kSeenTimesLimitBytes = std::uint64_t{1} << 30;

std::optional<fs::path> seen_times_file(const fs::path& vault) {
  auto dir = services::daemon_state_dir(vault);
  if (!dir) return std::nullopt;
  return *dir / "reconciler-seen-times";
}

}  // namespace

KeptSweeps read_kept_sweeps(const fs::path& vault) {
  KeptSweeps kept;
  kept.next_sweep = services::read_daemon_record(vault).reconciler_sweeps.value_or(0);
  const auto file = seen_times_file(vault);
  std::error_code ec;
  if (!file || !fs::exists(fs::symlink_status(*file, ec))) return kept;
  auto bytes = platform::read_regular_file(*file, kSeenTimesLimitBytes);
  std::optional<SeenMtimes> seen = bytes ? SeenMtimes::from_bytes(*bytes) : std::nullopt;
  if (!seen) {
    log::warn(kReconcilerTarget, "The reconciler's kept times {} cannot be read{}; its next sweep reads every note",
              file->string(), bytes ? std::string() : " (" + bytes.error().display() + ")");
    return kept;
  }
  kept.seen = std::move(*seen);
  kept.written_changes = kept.seen.changes();
  return kept;
}

namespace {
// A sweep that read at least this many notes (a full one, or the first
// after the vault grew) hands back what it took once it is over: the pool
// thread that ran it waits five minutes for the next with the pages of the
// notes it read and of the tables of times it outgrew.
constexpr std::uint64_t kHandBackAfterReads = 2000;
}  // namespace

Result<ReconcileCounts> sweep_and_keep(const SweepInputs& inputs, bool full_sweep, std::uint64_t sweep,
                                       KeptSweeps& kept, const fs::path& vault, const runtime::EventEmitter* events,
                                       const SweepPace* pace) {
  auto swept = run_sweep(inputs, full_sweep, kept.seen, events, pace);
  if (!swept) return swept;
  if (!vault.empty()) keep_sweeps(vault, sweep + 1, kept.seen, kept.written_changes);
  if (swept->checked - std::min(swept->checked, swept->skipped_unchanged) >= kHandBackAfterReads)
    platform::release_idle_thread_memory();
  return swept;
}

void keep_sweeps(const fs::path& vault, std::uint64_t next_sweep, const SeenMtimes& seen,
                 std::uint64_t& written_changes) {
  auto counted = services::update_daemon_record(
      vault, [next_sweep](services::DaemonRecord& r) { r.reconciler_sweeps = next_sweep; });
  if (!counted) log::warn(kReconcilerTarget, "The reconciler's sweep count is not kept: {}", counted.error().display());
  if (seen.changes() == written_changes) return;
  const auto file = seen_times_file(vault);
  if (!file) return;
  base::AtomicWriteOptions options;
  options.mode = 0600;
  Result<void> written = platform::make_private_folders(file->parent_path());
  if (written) written = base::write_file_atomically(*file, seen.to_bytes(), options);
  if (!written) {
    log::warn(kReconcilerTarget, "The reconciler's times are not kept: {}", written.error().display());
    return;
  }
  written_changes = seen.changes();
}

}  // namespace qm::workers::reconciler
