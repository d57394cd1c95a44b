#include "core-lib/services/maps/wakeups.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "codec/codec.h"
#include "base/fs_error.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/round_places.h"
#include "base/text.h"
#include "decisions/life_periods.h"
#include "platform/files.h"
#include "platform/sandbox.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWakeupsLog = "quillmoor::services::wakeups";

bool digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<models::Wakeup> read_wakeup_text(std::string_view text) {
  auto read = codec::read_from_text<models::Wakeup>(text);
  if (!read) return read;
  if (!is_minute_time(read->at)) return fail("`at` " + read->at + " is not YYYY-MM-DDTHH:MM");
  if (read->last_fired && !is_minute_time(*read->last_fired)) {
    return fail("`last_fired` " + *read->last_fired + " is not YYYY-MM-DDTHH:MM");
  }
  return read;
}

}  // namespace

bool is_minute_time(std::string_view text) {
  if (text.size() != 16 || text[10] != 'T' || text[13] != ':') return false;
  if (!decisions::parse_iso_date(text.substr(0, 10)) || text.substr(0, 10).find(' ') != std::string_view::npos) {
    return false;
  }
  const std::string_view hour = text.substr(11, 2);
  const std::string_view minute = text.substr(14, 2);
  return digits(hour) && digits(minute) && hour <= "23" && minute <= "59";
}

fs::path wakeups_folder(const fs::path& vault) { return base::vault_config_dir(vault) / "wakeups"; }

fs::path wakeup_file_path(const fs::path& vault, std::string_view id) {
  return wakeups_folder(vault) / (std::string(id) + ".json");
}

fs::path round_wakeups_folder(const fs::path& vault) { return base::vault_config_dir(vault) / "round-wakeups"; }

fs::path wakeup_booking_folder(const fs::path& vault) {
  if (auto own = base::round_own_folder(base::kRoundWakeupsVariable)) return *own;
  return wakeups_folder(vault);
}

namespace {

// The id becomes the file name: it must stay one name in the folder.
bool plain_wakeup_id(std::string_view id) {
  return !id.empty() && id.find_first_of("/\\") == std::string_view::npos && !id.starts_with('.') &&
         id.find('\0') == std::string_view::npos;
}

// A wake-up's file, read as data (never through a link, never waiting on a
// FIFO, within its cap): its id must be its own file's name, since the id
// names the file that a firing moves on or removes.
Result<models::Wakeup> read_wakeup_file(const fs::path& path) {
  auto text = platform::read_regular_file_not_through_link(path, kWakeupMostBytes);
  if (!text) return fail(std::move(text).error());
  auto read = read_wakeup_text(*text);
  if (!read) return read;
  if (read->id + ".json" != path.filename().string()) return fail("its id `" + read->id + "` is not its file's name");
  return read;
}

void read_folder_wakeups(const fs::path& folder, std::vector<models::Wakeup>& out) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != ".json" || path.filename() == kPromisedStepsFile) continue;
    auto read = read_wakeup_file(path);
    if (!read) {
      log::warn(kWakeupsLog, "Wake-up {} does not read: {}", path.string(), read.error().display());
      continue;
    }
    out.push_back(std::move(*read));
  }
}

// The ids a round asked to cancel ("<id>.cancel" in its own folder).
std::vector<std::string> cancelled_ids(const fs::path& own) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(own, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == kWakeupCancelEnding) out.push_back(it->path().stem().string());
  return out;
}

Result<void> write_wakeup_in(const fs::path& folder, const models::Wakeup& wakeup) {
  if (auto made = base::create_folders(folder); !made)
    return fail("could not make " + folder.string() + ": " + made.error().display());
  return base::write_file_atomically(folder / (wakeup.id + ".json"), codec::to_json_text(wakeup, json::Layout::pretty));
}

// One wake-up a round booked, moved into the daemon's folder: taken away
// from the round's folder first, so that two readers never take it twice.
void take_in_booking(const fs::path& vault, const base::RoundFolder& own, const fs::path& entry) {
  fs::path taken = entry;
  taken += ".taking-" + std::to_string(::getpid());
  if (!platform::rename_path(entry, taken)) return;
  std::error_code ec;
  const auto text = base::read_round_control_file(taken, own.round, kWakeupMostBytes);
  fs::remove(taken, ec);
  if (!text) return;
  auto read = read_wakeup_text(*text);
  if (read && (read->id + ".json" != entry.filename().string() || !plain_wakeup_id(read->id)))
    read = fail("its id `" + read->id + "` is not its file's name");
  if (!read) {
    log::warn(kWakeupsLog, "round {}: wake-up {} refused: {}", own.round, entry.filename().string(),
              read.error().display());
    return;
  }
  models::Wakeup wakeup = std::move(*read);
  const std::string asked = wakeup.id;
  for (int n = 2; fs::exists(fs::symlink_status(wakeup_file_path(vault, wakeup.id), ec)); ++n)
    wakeup.id = asked + "-" + std::to_string(n);
  if (auto written = write_wakeup_in(wakeups_folder(vault), wakeup); !written) {
    log::warn(kWakeupsLog, "round {}: wake-up {} could not be kept: {}", own.round, asked, written.error().display());
    return;
  }
  log::info(kWakeupsLog, "round {}: wake-up {} booked{}", own.round, wakeup.id,
            wakeup.id == asked ? std::string() : " (asked as " + asked + ", an id already taken)");
}

void carry_out_cancel(const fs::path& vault, const base::RoundFolder& own, const fs::path& entry) {
  if (!base::round_entry_is_regular(entry, own.round)) return;
  std::error_code ec;
  fs::remove(entry, ec);
  const std::string id = entry.stem().string();
  const fs::path target = wakeup_file_path(vault, id);
  if (!plain_wakeup_id(id) || !fs::is_regular_file(fs::symlink_status(target, ec))) return;
  fs::remove(target, ec);
  if (!ec) log::info(kWakeupsLog, "round {}: wake-up {} cancelled", own.round, id);
}

}  // namespace

void take_in_round_wakeups(const fs::path& vault) {
  for (const base::RoundFolder& own : base::round_folders(round_wakeups_folder(vault))) {
    std::vector<fs::path> bookings, cancels;
    std::error_code ec;
    for (fs::directory_iterator it(own.folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".json")
        bookings.push_back(it->path());
      else if (it->path().extension() == kWakeupCancelEnding)
        cancels.push_back(it->path());
    }
    for (const fs::path& entry : bookings) take_in_booking(vault, own, entry);
    for (const fs::path& entry : cancels) carry_out_cancel(vault, own, entry);
    base::remove_round_folder_when_done(own.folder);
  }
}

std::vector<models::Wakeup> read_wakeups(const fs::path& vault) {
  std::vector<models::Wakeup> out;
  const auto own = base::round_own_folder(base::kRoundWakeupsVariable);
  // Only the daemon's side takes in: inside a round the rounds' folders
  // are not there to take from.
  if (!own && !platform::inside_sandbox()) take_in_round_wakeups(vault);
  read_folder_wakeups(wakeups_folder(vault), out);
  if (own) {
    read_folder_wakeups(*own, out);
    const std::vector<std::string> cancelled = cancelled_ids(*own);
    std::erase_if(out, [&](const models::Wakeup& w) {
      return std::find(cancelled.begin(), cancelled.end(), w.id) != cancelled.end();
    });
  }
  std::sort(out.begin(), out.end(), [](const models::Wakeup& a, const models::Wakeup& b) {
    return std::tie(a.at, a.id) < std::tie(b.at, b.id);
  });
  return out;
}

Result<void> write_wakeup(const fs::path& vault, const models::Wakeup& wakeup) {
  if (!plain_wakeup_id(wakeup.id)) return fail("the wake-up id `" + wakeup.id + "` is not a file name");
  return write_wakeup_in(wakeup_booking_folder(vault), wakeup);
}

std::optional<models::Wakeup> earliest_matching_wakeup(const std::vector<models::Wakeup>& wakeups,
                                                       std::string_view cadence, std::string_view map) {
  const models::Wakeup* best = nullptr;
  for (const models::Wakeup& w : wakeups) {
    if (w.cadence != cadence || (w.map && *w.map != map)) continue;
    if (!best || w.at < best->at) best = &w;
  }
  if (!best) return std::nullopt;
  return *best;
}

bool has_workstream_wakeup(const fs::path& vault, std::string_view workstream) {
  const auto wakeups = read_wakeups(vault);
  return std::any_of(wakeups.begin(), wakeups.end(), [&](const models::Wakeup& w) {
    return w.cadence == "workstream" && w.map && *w.map == workstream;
  });
}

}  // namespace qm::services
