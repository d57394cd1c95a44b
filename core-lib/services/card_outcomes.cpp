#include "core-lib/services/card_outcomes.h"

#include <vector>

#include "base/atomic_write.h"
#include "base/text.h"
#include "codec/codec.h"
#include "core-lib/services/vault/vault_identity.h"
#include "decisions/answer_attachment.h"
#include "platform/files.h"
#include "platform/folder_times.h"
#include "platform/folders.h"

namespace qm::codec {

template <>
inline constexpr auto describe<services::CardOutcome> = record<services::CardOutcome>(
    "CardOutcome", field(&services::CardOutcome::slug, "slug"), field(&services::CardOutcome::created, "created"),
    field(&services::CardOutcome::status, "status"), field(&services::CardOutcome::by, "by"),
    field(&services::CardOutcome::at, "at"), field(&services::CardOutcome::answer, "answer").defaulted(),
    field(&services::CardOutcome::reason, "reason").defaulted());

}  // namespace qm::codec

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kOutcomeLimitBytes = 256 * 1024;
// The creation times kept of one slug's askings: the latest few.
constexpr std::size_t kAskingsKept = 16;

std::optional<fs::path> outcome_file(const fs::path& vault, std::string_view slug, std::string_view ending) {
  if (slug.empty() || !decisions::is_safe_file_name(slug) || slug != base::trim(slug)) return std::nullopt;
  auto dir = card_outcomes_dir(vault);
  if (!dir) return std::nullopt;
  return *dir / (std::string(slug) + std::string(ending));
}

Result<void> write_private(const fs::path& path, std::string_view text) {
  if (auto made = platform::make_private_folders(path.parent_path()); !made) return fail(made.error());
  base::AtomicWriteOptions options;
  options.mode = 0600;
  return base::write_file_atomically(path, text, options);
}

std::vector<std::string> askings_of(const fs::path& file) {
  std::vector<std::string> out;
  auto text = platform::read_regular_file(file, 64 * 1024);
  if (!text) return out;
  for (std::string_view rest = *text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (!line.empty()) out.emplace_back(line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return out;
}

}  // namespace

std::optional<fs::path> card_outcomes_dir(const fs::path& vault) {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / "card-outcomes" / vault_private_key(vault);
}

std::optional<CardOutcome> card_outcome_of(const fs::path& vault, std::string_view slug) {
  auto file = outcome_file(vault, slug, ".json");
  if (!file) return std::nullopt;
  auto text = platform::read_regular_file(*file, kOutcomeLimitBytes);
  if (!text) return std::nullopt;
  auto outcome = codec::read_from_text<CardOutcome>(*text);
  if (!outcome || outcome->slug != slug) return std::nullopt;
  return std::move(*outcome);
}

Result<void> note_card_outcome(const fs::path& vault, const CardOutcome& outcome) {
  auto file = outcome_file(vault, outcome.slug, ".json");
  if (!file) return fail("not a card slug: " + outcome.slug);
  return write_private(*file, codec::to_json_text(outcome));
}

void forget_card_outcome(const fs::path& vault, const CardOutcome& outcome) {
  if (card_outcome_of(vault, outcome.slug) == outcome) forget_card_outcome(vault, outcome.slug);
}

void forget_card_outcome(const fs::path& vault, std::string_view slug) {
  auto file = outcome_file(vault, slug, ".json");
  if (!file) return;
  std::error_code ec;
  fs::remove(*file, ec);
}

std::unordered_set<std::string> slugs_with_outcomes(const fs::path& vault) {
  std::unordered_set<std::string> out;
  const auto dir = card_outcomes_dir(vault);
  const auto listed = dir ? platform::list_files_with_times(*dir, ".json") : std::nullopt;
  if (!listed) return out;
  for (const platform::TimedEntry& entry : *listed) out.insert(entry.name.substr(0, entry.name.size() - 5));
  return out;
}

void note_card_asked(const fs::path& vault, std::string_view slug, std::string_view created) {
  auto file = outcome_file(vault, slug, ".asked");
  if (!file || created.empty() || created.find('\n') != std::string_view::npos) return;
  std::vector<std::string> askings = askings_of(*file);
  std::erase(askings, std::string(created));
  askings.emplace_back(created);
  if (askings.size() > kAskingsKept) askings.erase(askings.begin(), askings.end() - kAskingsKept);
  std::string text;
  for (const std::string& line : askings) text += line + "\n";
  (void)write_private(*file, text);
}

bool card_asked_at(const fs::path& vault, std::string_view slug, std::string_view created) {
  auto file = outcome_file(vault, slug, ".asked");
  if (!file || created.empty()) return false;
  for (const std::string& line : askings_of(*file))
    if (line == created) return true;
  return false;
}

}  // namespace qm::services
