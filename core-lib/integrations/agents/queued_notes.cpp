#include "core-lib/integrations/agents/queued_notes.h"

#include <atomic>
#include <chrono>
#include <set>

#include "core-lib/integrations/agents/persisted_list.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/optional_words.h"
#include "base/text.h"

namespace qm::agents {
namespace {

constexpr std::string_view kQueuedNotesLog = "quillmoor::integrations::claude::notes";

PersistedList<QueuedNote>& notes() {
  static PersistedList<QueuedNote> list([] { return queued_notes_path(); });
  return list;
}

std::optional<std::string> present(const std::optional<std::string>& v) {
  if (!v || base::trim(*v).empty()) return std::nullopt;
  return v;
}

// The first `n` characters (not bytes) of `text`.
std::string first_chars(std::string_view text, std::size_t n, bool* cut = nullptr) {
  std::size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == n) break;
      ++chars;
    }
  }
  if (cut) *cut = i < text.size();
  return std::string(text.substr(0, i));
}

}  // namespace

std::filesystem::path queued_notes_path() { return base::vault_cache_dir() / "queued-notes.json"; }

std::string note_key(std::string_view cadence, const std::optional<std::string>& period,
                     const std::optional<std::string>& map) {
  std::string c(cadence);
  for (char& ch : c) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch == '_') ch = '-';
  }
  return canonical_cadence(c) + "|" + period.value_or("") + "|" + map.value_or("");
}

std::int64_t note_retry_delay(std::uint32_t attempts) {
  if (attempts <= 1) return 20;
  if (attempts <= 3) return 60;
  return 300;
}

namespace {
constexpr std::int64_t kNoteFirstTryDelay = 20;

std::atomic<std::int64_t>& first_try_delay_setting() {
  static std::atomic<std::int64_t> seconds{kNoteFirstTryDelay};
  return seconds;
}
}  // namespace

std::int64_t note_first_try_delay() { return first_try_delay_setting().load(); }

void set_note_first_try_delay(std::optional<std::int64_t> seconds) {
  first_try_delay_setting().store(seconds.value_or(kNoteFirstTryDelay));
}

EnqueueResult enqueue_note(const NoteToQueue& in, std::int64_t now) {
  return notes().with([&](std::vector<QueuedNote>& list, auto save) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string id;
    for (int n = 0;; ++n) {
      id = std::to_string(micros) + "-" + std::to_string(n);
      bool taken = false;
      for (const QueuedNote& q : list) taken = taken || q.id == id;
      if (!taken) break;
    }
    QueuedNote note;
    note.id = id;
    note.cadence = in.cadence;
    note.note = in.note;
    note.from = in.from;
    note.period = present(in.period);
    note.map = present(in.map);
    note.books = present(in.books);
    note.after = in.after;
    note.last_error = in.last_error;
    note.queued_at = local_rfc3339(std::time(nullptr));
    note.attempts = 0;
    note.next_try = now + note_first_try_delay();
    const std::string key = note_key(note.cadence, note.period, note.map);
    std::size_t ahead = 0;
    for (const QueuedNote& q : list) ahead += note_key(q.cadence, q.period, q.map) == key ? 1 : 0;
    list.push_back(note);
    save();
    log::info(kQueuedNotesLog, "queued a note for {} ({} ahead)",
              base::words_with(note.cadence, {{"", note.period}, {"map", note.map}}), ahead);
    return EnqueueResult{id, ahead};
  });
}

std::vector<QueuedNote> due_notes(std::int64_t now) {
  return notes().with([&](std::vector<QueuedNote>& list, auto) {
    std::set<std::string> seen;
    std::vector<QueuedNote> out;
    for (const QueuedNote& q : list) {
      if (!seen.insert(note_key(q.cadence, q.period, q.map)).second) continue;
      if (now >= q.next_try) out.push_back(q);
    }
    return out;
  });
}

void remove_note(std::string_view id) {
  notes().with([&](std::vector<QueuedNote>& list, auto save) {
    if (std::erase_if(list, [&](const QueuedNote& q) { return q.id == id; }) > 0) save();
    return 0;
  });
}

void note_failed(std::string_view id, std::string_view error, std::int64_t now) {
  notes().with([&](std::vector<QueuedNote>& list, auto save) {
    for (QueuedNote& q : list) {
      if (q.id != id) continue;
      q.attempts += 1;
      q.last_error = first_chars(error, 200);
      q.next_try = now + note_retry_delay(q.attempts);
      break;
    }
    save();
    return 0;
  });
}

void clear_note_error(std::string_view id) {
  notes().with([&](std::vector<QueuedNote>& list, auto save) {
    for (QueuedNote& q : list) {
      if (q.id != id) continue;
      q.last_error.reset();
      save();
      break;
    }
    return 0;
  });
}

void clear_note_after(std::string_view id) {
  notes().with([&](std::vector<QueuedNote>& list, auto save) {
    for (QueuedNote& q : list) {
      if (q.id != id || !q.after) continue;
      q.after.reset();
      save();
      break;
    }
    return 0;
  });
}

std::vector<QueuedNote> queued_notes_snapshot() { return notes().snapshot(); }

void reload_queued_notes() { notes().reload(); }

std::string describe_queued_note(const QueuedNote& n) {
  std::string target = n.map ? "map `" + *n.map + "`" : n.period ? "period " + *n.period : std::string("no map");
  std::string after = n.after ? ", after " + *n.after + " ends" : std::string();
  std::string tries;
  if (n.attempts > 0)
    tries = n.last_error ? fmt::format(", tried {}× ({})", n.attempts, *n.last_error)
                         : fmt::format(", tried {}×", n.attempts);
  bool cut = false;
  std::string preview = first_chars(n.note, 80, &cut);
  return "- " + n.cadence + " · " + target + " · queued " + n.queued_at + after + tries + " · \"" + preview +
         (cut ? "…" : "") + "\"";
}

}  // namespace qm::agents
