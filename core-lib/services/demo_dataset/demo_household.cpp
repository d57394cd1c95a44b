#include "core-lib/services/demo_dataset/demo_household.h"

#include <algorithm>
#include <unordered_set>

#include "core-lib/services/demo_dataset/dataset_manifest.h"
#include "core-lib/services/demo_dataset/demo_config.h"
#include "base/atomic_write.h"
#include "base/fs_error.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "decisions/answer_attachment.h"

namespace qm::services::demo {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kMarkerFolder = ".pennyrook";
constexpr std::string_view kMarkerFile = "demo-household";

bool anything_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

fs::path money_folder(const fs::path& root) { return root / "Notes" / "money"; }

// The names of a folder's items; none when it cannot be listed.
std::optional<std::vector<std::string>> item_names(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(base::lossy_utf8(it->path().filename().string()));
  }
  return out;
}

std::string_view without_md(std::string_view name) {
  while (name.ends_with(".md")) name.remove_suffix(3);
  return name;
}

// A vault that holds anything of its own (other than an empty shell of the
// folders seeding makes) is someone's: the household goes only into a new
// or empty folder, or into one it was seeded into before.
bool holds_other_material(const fs::path& vault) {
  std::error_code ec;
  fs::directory_iterator it(vault, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return true;
    const std::string name = it->path().filename().string();
    const bool shell = name == kMarkerFolder || name == "Registry" || name == "Notes" || name == "Media";
    if (!shell || !fs::is_empty(it->path(), ec)) return true;
  }
  return false;
}

// One path segment that names nothing but itself.
bool plain_segment(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find_first_of("/\\") == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

}  // namespace

fs::path household_dataset_cache_dir(const fs::path& base) { return base / "DemoCache" / std::string(kHouseholdId); }

fs::path household_demo_vault_dir(const fs::path& base) { return base / "Pennyrook Demo"; }

bool is_month_label(std::string_view t) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (t.size() != 7 || t[4] != '-') return false;
  if (!digit(t[0]) || !digit(t[1]) || !digit(t[2]) || !digit(t[3]) || !digit(t[5]) || !digit(t[6])) return false;
  const int month = (t[5] - '0') * 10 + (t[6] - '0');
  return month >= 1 && month <= 12;
}

bool demo_household_present(const fs::path& vault) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(vault / kMarkerFolder / kMarkerFile, ec));
}

Result<HouseholdSeedSummary> seed_demo_household(const fs::path& cache_dir, const fs::path& vault) {
  const fs::path fixture = cache_dir / std::string(kHouseholdFixture);
  const auto reports = item_names(money_folder(fixture) / "reports");
  if (!reports || reports->empty()) return fail("the household arrived without any reports");
  const bool seeded_before = demo_household_present(vault);
  if (!seeded_before && anything_at(money_folder(vault)))
    return fail(base::display_path(vault) +
                " already holds a money folder that is not the made-up household; it was left alone");
  if (!seeded_before && holds_other_material(vault))
    return fail(base::display_path(vault) +
                " already holds files that are not the made-up household; it was left alone");

  for (const fs::path& folder : {vault / kMarkerFolder, vault / "Registry", vault / "Notes", vault / "Media"}) {
    if (auto made = base::create_folders(folder); !made) return std::unexpected(made.error());
  }
  // The marker first: a seeding that stops halfway is still known as ours.
  if (auto marked = base::write_file_atomically(vault / kMarkerFolder / kMarkerFile, kHouseholdMarkerText); !marked)
    return std::unexpected(marked.error());

  std::error_code ec;
  fs::remove_all(money_folder(vault), ec);
  if (auto copied = copy_tree(money_folder(fixture), money_folder(vault)); !copied)
    return std::unexpected(copied.error());
  fs::remove_all(money_folder(vault) / "phone", ec);
  if (anything_at(fixture / "README.md")) {
    if (auto copied = copy_tree(fixture / "README.md", vault / "README.md"); !copied)
      return std::unexpected(copied.error());
  }
  auto cards = copy_demo_question_cards(fixture, vault);
  if (!cards) return std::unexpected(cards.error());

  const fs::path config = vault / kMarkerFolder / "config.json";
  if (!anything_at(config)) {
    const std::string now = base::now_utc_text();
    auto created = base::create_file_atomically(config, household_demo_config_json(vault, now));
    if (!created) return std::unexpected(created.error());
  }

  HouseholdSeedSummary summary;
  summary.report_count = reports->size();
  summary.question_card_count = *cards;
  for (const std::string& row : item_names(money_folder(vault) / "rows").value_or(std::vector<std::string>{}))
    summary.month_count += is_month_label(without_md(row)) ? 1 : 0;
  for (const std::string& report : *reports) {
    const std::string_view month = without_md(report);
    if (is_month_label(month) && (!summary.latest_report_month || month >= *summary.latest_report_month))
      summary.latest_report_month = std::string(month);
  }
  return summary;
}

std::vector<std::string> period_folder_paths(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> out;
  for (const FolderEntry& e : entries) {
    if (!e.is_dir || e.name == "books") continue;
    if (decisions::is_valid_period(e.name)) {
      out.push_back(e.name);
      continue;
    }
    for (const std::string& child : e.children) out.push_back(e.name + "/" + child);
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

Result<BooksSeedSummary> seed_period_close_books(const fs::path& cache_dir, const fs::path& vault) {
  const fs::path source = cache_dir / std::string(kBooksFixture) / "Notes" / "bookkeeping";
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(source, ec))) return BooksSeedSummary{};
  const fs::path destination = vault / "Notes" / "bookkeeping";
  if (auto made = base::create_folders(destination); !made) return std::unexpected(made.error());
  const std::vector<std::string> periods = period_folder_paths(list_folder_with_children(source));
  if (periods.empty()) return BooksSeedSummary{};

  BooksSeedSummary summary;
  for (const std::string& period : periods) {
    fs::remove_all(destination / period, ec);
    if (auto copied = copy_tree(source / period, destination / period); !copied) return std::unexpected(copied.error());
    ++summary.periods_copied;
  }
  auto last_segment = [](std::string_view p) { return p.substr(p.rfind('/') + 1); };
  const std::string* latest = nullptr;
  for (const std::string& period : periods) {
    if (!latest || last_segment(period) >= last_segment(*latest)) latest = &period;
  }
  summary.latest_period = *latest;

  for (const char* name : {"books", "round.md"}) {
    if (!anything_at(source / name)) continue;
    fs::remove_all(destination / name, ec);
    if (auto copied = copy_tree(source / name, destination / name); !copied) return std::unexpected(copied.error());
  }

  const std::unordered_set<std::string> kept(periods.begin(), periods.end());
  for (const std::string& stale : period_folder_paths(list_folder_with_children(destination))) {
    if (kept.contains(stale)) continue;
    std::error_code removed_ec;
    if (fs::remove_all(destination / stale, removed_ec) > 0 && !removed_ec) ++summary.periods_removed;
  }
  return summary;
}

std::size_t copy_period_close_question_cards(const fs::path& cache_dir, const fs::path& vault,
                                             std::string_view fixture_identity, std::string_view receiving_identity) {
  if (!plain_segment(fixture_identity)) return 0;
  const fs::path source =
      cache_dir / std::string(kBooksFixture) / "Registry" / std::string(fixture_identity) / "questions";
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return 0;
  std::vector<fs::path> cards;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().extension().string() == ".md" && fs::is_regular_file(fs::symlink_status(it->path(), ec)))
      cards.push_back(it->path());
  }
  if (cards.empty() || base::trim(receiving_identity).empty()) return 0;
  // The id names one folder of the vault's Registry, never a way out of it.
  if (!plain_segment(receiving_identity)) return 0;
  const fs::path destination = vault / "Registry" / std::string(receiving_identity) / "questions";
  if (!base::create_folders(destination)) return 0;
  for (const std::string& name : item_names(destination).value_or(std::vector<std::string>{})) {
    if (name.starts_with("q-") && name.ends_with(".md")) fs::remove(destination / name, ec);
  }
  std::size_t count = 0;
  for (const fs::path& card : cards) {
    if (copy_tree(card, destination / card.filename())) ++count;
  }
  return count;
}

}  // namespace qm::services::demo
