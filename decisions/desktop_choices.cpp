#include "decisions/desktop_choices.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/card_answer_pieces.h"
#include "decisions/text_rules.h"
#include "decisions/text_tables.h"

namespace qm::decisions {
namespace {

std::optional<std::vector<std::uint64_t>> read_build_stamp(std::string_view stamp) {
  const std::string_view t = base::trim(stamp);
  if (t.empty()) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view piece : split_on(t, '.')) {
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    numbers.push_back(n);
  }
  return numbers;
}

}  // namespace

std::string normalise_folder_path(std::string_view path) {
  std::string_view t = base::trim(path);
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.remove_suffix(1);
  std::string out(t);
  std::replace(out.begin(), out.end(), '\\', '/');
  // Letter case stays: on this system two folders that differ only in case
  // are two folders.
  return out;
}

Result<std::string> session_folder_check(const SessionFolderFacts& facts) {
  const std::string folder(base::trim(facts.use_vault ? facts.vault : facts.agent_folder));
  if (folder.empty()) {
    return fail(
        "No folder resolved, so there is nowhere safe to start a session. Nothing was spawned — a session with no "
        "folder of its own opens in whatever directory the app was launched from.");
  }
  if (!base::trim(facts.home).empty() && normalise_folder_path(folder) == normalise_folder_path(facts.home)) {
    return fail("Refusing to start a session in " + folder +
                ": that is the home folder, not a folder of ours. Nothing was spawned.");
  }
  if (facts.use_vault && !facts.vault_exists) {
    return fail("The vault folder is not there yet: " + folder +
                ". Nothing was spawned — finish setting up your books first.");
  }
  if (facts.use_vault && !facts.is_vault) {
    return fail(folder + " exists but is not one of ours, so I will not open a session in it. Nothing was spawned.");
  }
  return folder;
}

bool is_older_build(std::optional<std::string_view> stamp) {
  if (!stamp) return false;
  const auto given = read_build_stamp(*stamp);
  const auto ours = read_build_stamp(kDesktopBuildStamp);
  if (!given || !ours) return false;
  for (size_t i = 0; i < std::max(given->size(), ours->size()); ++i) {
    const std::uint64_t a = i < given->size() ? (*given)[i] : 0;
    const std::uint64_t b = i < ours->size() ? (*ours)[i] : 0;
    if (a != b) return a < b;
  }
  return false;
}

MenuItem update_menu_item(bool can_update) {
  if (can_update) return {"Check for updates\u2026", true};
  return {"This build cannot update itself. Download the latest from " + std::string(kProductWebAddress) + ".", false};
}

std::string setup_session_name(SetupSessionStep step) {
  switch (step) {
    case SetupSessionStep::install:
      return "tallyfern-install";
    case SetupSessionStep::sign_in:
      return "tallyfern-signin";
    case SetupSessionStep::claude_first_run:
      return "tallyfern-claude-firstrun";
  }
  return "tallyfern-install";
}

std::vector<std::string> text_group_keys(std::string_view group) {
  auto keys = text_table_keys("en", group);
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::string transcription_stage_label(const TranscriptionProgress& progress) {
  if (progress.status == "done") return "Done";
  if (progress.status == "failed") return "Failed";
  if (!progress.stage) return capitalize_first(progress.status);
  const std::string_view stage = *progress.stage;
  if (stage == "picked_up") return "Queued";
  if (stage == "completed") return "Done";
  if (stage == "loading_model") return "Loading model";
  if (stage == "converting_audio") return "Converting audio";
  if (stage == "transcription_started") return "Transcribing\u2026";
  if (stage.starts_with("segment_")) {
    if (!progress.percent) return "Transcribing\u2026";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", *progress.percent);
    return "Transcribing " + std::string(buf) + "%";
  }
  return capitalize_first(progress.status);
}

RowAction row_action(std::string_view id, std::string_view label) {
  return {std::string(id), std::string(label), {}, false, false};
}

}  // namespace qm::decisions
