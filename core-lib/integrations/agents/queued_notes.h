// Notes the person addressed to a round that could not be typed into a live
// session at once. One process-wide list, mirrored to "queued-notes.json" in
// the vault's cache folder; delivered later one per round, oldest first, with
// a back-off after failed deliveries.
//
//   auto queued = enqueue_note({.cadence = "weekly", .note = text, .from = "person"}, now);
//   for (const QueuedNote& n : due_notes(now)) { if (typed(n)) remove_note(n.id); else note_failed(n.id, why, now); }
//
// A note leaves the list only after it was delivered (remove_note after the
// typing), so a crash in between can repeat a note but never lose one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/queued_note.h"

namespace qm::agents {

using models::QueuedNote;

struct NoteToQueue {
  std::string cadence;
  std::string note;
  std::string from;
  std::optional<std::string> period = std::nullopt;
  std::optional<std::string> map = std::nullopt;
  std::optional<std::string> books = std::nullopt;
  std::optional<std::string> after = std::nullopt;
  std::optional<std::string> last_error = std::nullopt;
};

struct EnqueueResult {
  std::string id;
  std::size_t ahead = 0;
};

std::filesystem::path queued_notes_path();
// "{cadence}|{period}|{map}", the cadence in canonical form.
std::string note_key(std::string_view cadence, const std::optional<std::string>& period,
                     const std::optional<std::string>& map);
std::int64_t note_retry_delay(std::uint32_t attempts);
// How long a newly queued note waits for its first delivery, in seconds: 20
// unless the process was given another (a test, or a program told so by its
// test); `std::nullopt` puts the default back.
std::int64_t note_first_try_delay();
void set_note_first_try_delay(std::optional<std::int64_t> seconds);

EnqueueResult enqueue_note(const NoteToQueue& note, std::int64_t now);
std::vector<QueuedNote> due_notes(std::int64_t now);
void remove_note(std::string_view id);
void note_failed(std::string_view id, std::string_view error, std::int64_t now);
void clear_note_error(std::string_view id);
// The note no longer waits behind a session.
void clear_note_after(std::string_view id);
std::vector<QueuedNote> queued_notes_snapshot();
std::string describe_queued_note(const QueuedNote& note);
// Forgets the list in memory so the next use reads the file (tests, and a
// daemon that switched vaults).
void reload_queued_notes();

}  // namespace qm::agents
