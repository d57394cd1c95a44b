#include "core-lib/workers/questions/batch_closing.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core-lib/services/maps/wakeup_schedule.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "core-lib/workers/questions/card_delivery.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"
#include "decisions/maps/map_drafts.h"

namespace qm::workers::questions {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = kWatcherLog;
constexpr std::string_view kMapsFolder = "Notes/lurewell/maps";

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

std::optional<std::string> read_text(const fs::path& path) {
  auto text = base::read_bounded(path, base::FileKind::note);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Whether two paths name one file: resolved through the file system when
// both can be, else compared component by component. A relative path is
// taken from the vault root, where cards' paths start.
bool same_path(const fs::path& vault, const fs::path& a, const fs::path& b) {
  const fs::path full_a = a.is_absolute() ? a : vault / a, full_b = b.is_absolute() ? b : vault / b;
  std::error_code ec_a, ec_b;
  const fs::path real_a = fs::canonical(full_a, ec_a), real_b = fs::canonical(full_b, ec_b);
  if (!ec_a && !ec_b) return real_a == real_b;
  return full_a.lexically_normal() == full_b.lexically_normal();
}

// The map's drafts, campaigns and map.md; none when no draft batch is among
// them (then map.md is not read at all).
std::optional<decisions::maps::VaultFileSet> map_files(const fs::path& map, const std::string& slug) {
  decisions::maps::VaultFileSet files;
  for (const char* sub : {"drafts", "campaigns"}) {
    for (const fs::path& entry : entries_of(map / sub)) {
      const std::string name = base::lossy_utf8(entry.filename().native());
      if (!name.ends_with(".md")) continue;
      if (auto text = read_text(entry)) files[fmt::format("{}/{}/{}/{}", kMapsFolder, slug, sub, name)] = *text;
    }
  }
  const bool has_batch = std::any_of(files.begin(), files.end(), [](const auto& file) {
    return decisions::frontmatter_field(file.second, "record") == "draft_batch";
  });
  if (!has_batch) return std::nullopt;
  auto map_text = read_text(map / "map.md");
  if (!map_text) return std::nullopt;
  files[fmt::format("{}/{}/map.md", kMapsFolder, slug)] = std::move(*map_text);
  return files;
}

std::string local_minute() {
  std::string minute = services::write_minute_time(services::local_now());
  std::replace(minute.begin(), minute.end(), 'T', ' ');
  return minute;
}

// Dismisses the card when it is still open; true when it was written.
bool close_card(const fs::path& card) {
  const std::string at =
      decisions::yaml_quote(base::format_rfc3339(base::UtcTime::from(std::chrono::system_clock::now()), "Z"));
  auto written = decisions::update_card_file(
      card, [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        if (!text || decisions::read_card_fields(*text).status != "open") return std::nullopt;
        auto dismissed = decisions::set_frontmatter_fields(
            *text, {{"status", "dismissed"}, {"dismissed_by", "app"}, {"dismissed_at", at}});
        if (!dismissed) return std::nullopt;
        return closed_batch_card_text(*dismissed, local_minute());
      });
  if (!written) {
    log::warn(kLog, "Could not close the batch card {}: {}", card.string(), written.error().display());
    return false;
  }
  return *written;
}

void mark_batch_done(const fs::path& batch_file) {
  auto written = decisions::update_card_file(
      batch_file, [](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        if (!text) return std::nullopt;
        return decisions::set_frontmatter_fields(*text, {{"status", "done"}});
      });
  if (!written)
    log::warn(kLog, "Could not set the settled batch {} done: {}", batch_file.string(), written.error().display());
}

std::size_t close_batches_of_map(const fs::path& vault, const fs::path& map, const std::string& slug) {
  const auto files = map_files(map, slug);
  if (!files) return 0;
  const auto view = decisions::maps::read_map_drafts(*files, slug);
  if (!view) return 0;
  std::size_t closed = 0;
  for (const decisions::maps::Batch& batch : view->batches) {
    if (!decisions::maps::batch_is_settled(batch)) continue;
    const fs::path batch_file = vault / batch.file;
    for (const auto& [card, mtime] : vault::snapshot_question_cards(vault / "Registry")) {
      auto text = read_text(card);
      if (!text) continue;
      const decisions::CardFields fields = decisions::read_card_fields(*text);
      if (fields.status != "open") continue;
      const auto& review = fields.review;
      if (!review || !same_path(vault, std::string(base::trim(*review)), batch_file)) continue;
      if (close_card(card)) ++closed;
    }
    mark_batch_done(batch_file);
  }
  return closed;
}

}  // namespace

std::string closed_batch_card_text(std::string_view card_text, std::string_view local_minute) {
  return fmt::format("{}\n\n## Closed ({})\n\nEvery draft this batch listed was decided on its own card.\n",
                     base::trim_end(card_text), local_minute);
}

std::size_t close_settled_draft_batches(const fs::path& vault) {
  std::size_t closed = 0;
  for (const fs::path& map : entries_of(vault / kMapsFolder)) {
    const auto name = map.filename().native();
    if (!base::is_valid_utf8(name)) continue;
    closed += close_batches_of_map(vault, map, name);
  }
  if (closed > 0)
    log::info(kLog, "Closed {} draft batch card(s) whose drafts were all decided on their own cards", closed);
  return closed;
}

}  // namespace qm::workers::questions
