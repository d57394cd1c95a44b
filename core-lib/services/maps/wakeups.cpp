#include "core-lib/services/maps/wakeups.h"

#include <algorithm>
#include <tuple>

#include "core-lib/codec/codec.h"
#include "core-lib/utils/atomic_write.h"
#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/log.h"
#include "core-lib/utils/paths.h"
#include "core-lib/utils/text.h"
#include "decisions/life_periods.h"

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

fs::path wakeups_folder(const fs::path& vault) { return utils::vault_config_dir(vault) / "wakeups"; }

fs::path wakeup_file_path(const fs::path& vault, std::string_view id) {
  return wakeups_folder(vault) / (std::string(id) + ".json");
}

std::vector<models::Wakeup> read_wakeups(const fs::path& vault) {
  std::vector<models::Wakeup> out;
  std::error_code ec;
  for (fs::directory_iterator it(wakeups_folder(vault), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != ".json" || path.filename() == kPromisedStepsFile) continue;
    auto text = utils::read_bounded(path, utils::FileKind::data);
    auto read = text ? read_wakeup_text(*text) : Result<models::Wakeup>(std::unexpected(text.error()));
    if (!read) {
      log::warn(kWakeupsLog, "Wake-up {} does not read: {}", path.string(), read.error().display());
      continue;
    }
    // The id names the file that a firing moves on or removes: one whose id
    // is not its own file's name (rounds write this folder) could point
    // that at any file.
    if (read->id + ".json" != path.filename().string()) {
      log::warn(kWakeupsLog, "Wake-up {} does not read: its id `{}` is not its file's name", path.string(), read->id);
      continue;
    }
    out.push_back(std::move(*read));
  }
  std::sort(out.begin(), out.end(), [](const models::Wakeup& a, const models::Wakeup& b) {
    return std::tie(a.at, a.id) < std::tie(b.at, b.id);
  });
  return out;
}

Result<void> write_wakeup(const fs::path& vault, const models::Wakeup& wakeup) {
  // The id becomes the file name: it must stay one name in the folder.
  if (wakeup.id.empty() || wakeup.id.find_first_of("/\\") != std::string::npos || wakeup.id.starts_with('.')) {
    return fail("the wake-up id `" + wakeup.id + "` is not a file name");
  }
  const fs::path folder = wakeups_folder(vault);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("could not make " + folder.string() + ": " + ec.message());
  return utils::write_file_atomically(wakeup_file_path(vault, wakeup.id),
                                      codec::to_json_text(wakeup, json::Layout::pretty));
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
