// The made-up household (Pennyrook money edition) installed into a vault of
// its own, and the period-close books (Fennick.AI edition) installed into the
// made-up person's demo vault, both copied from the dataset cache.
//
//   auto summary = seed_demo_household(household_dataset_cache_dir(base), household_demo_vault_dir(base));
//   auto books = seed_period_close_books(person_cache, demo_vault);
//   if (books && books->periods_copied > 0)
//     copy_period_close_question_cards(person_cache, demo_vault, "sam-wendell", demo_identity_id);
//
// The household marker file <vault>/.pennyrook/demo-household tells a vault
// seeded here from one of the person's own: a money folder without it is
// never touched. Blocking file-system work; nothing is kept between calls.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "core-lib/services/demo_dataset/demo_vault.h"
#include "platform/error.h"

namespace qm::services::demo {

inline constexpr std::string_view kHouseholdMarkerText =
    "This folder is Pennyrook's made-up demo household. None of it is real.\n";

struct HouseholdSeedSummary {
  std::optional<std::string> latest_report_month;
  std::size_t report_count = 0;
  std::size_t month_count = 0;
  std::size_t question_card_count = 0;
  friend bool operator==(const HouseholdSeedSummary&, const HouseholdSeedSummary&) = default;
};

struct BooksSeedSummary {
  std::optional<std::string> latest_period;
  std::size_t periods_copied = 0;
  std::size_t periods_removed = 0;
  friend bool operator==(const BooksSeedSummary&, const BooksSeedSummary&) = default;
};

// <base>/DemoCache/wendell-osei
std::filesystem::path household_dataset_cache_dir(const std::filesystem::path& base);
// <base>/Pennyrook Demo
std::filesystem::path household_demo_vault_dir(const std::filesystem::path& base);

// Installs the household fixture into `vault`. Failures: "the household
// arrived without any reports"; "<vault> already holds a money folder that is
// not the made-up household; it was left alone"; the file system's error.
Result<HouseholdSeedSummary> seed_demo_household(const std::filesystem::path& cache_dir,
                                                 const std::filesystem::path& vault);
// <vault>/.pennyrook/demo-household is a regular file.
bool demo_household_present(const std::filesystem::path& vault);

// Replaces the vault's bookkeeping periods, books folder and round note with
// the fixture's, and removes the periods the fixture no longer has.
Result<BooksSeedSummary> seed_period_close_books(const std::filesystem::path& cache_dir,
                                                 const std::filesystem::path& vault);
// Replaces the receiving identity's "q-*.md" cards with the fixture
// identity's cards; the number copied (0 on any failure).
std::size_t copy_period_close_question_cards(const std::filesystem::path& cache_dir, const std::filesystem::path& vault,
                                             std::string_view fixture_identity, std::string_view receiving_identity);

// The period paths of a bookkeeping folder's entries, sorted.
std::vector<std::string> period_folder_paths(const std::vector<FolderEntry>& entries);
// "YYYY-MM" with a month from 01 to 12.
bool is_month_label(std::string_view text);

}  // namespace qm::services::demo

namespace qm::codec {
template <>
inline constexpr auto describe<services::demo::HouseholdSeedSummary> = record<services::demo::HouseholdSeedSummary>(
    "HouseholdSeedSummary", field(&services::demo::HouseholdSeedSummary::latest_report_month, "latest_report_month"),
    field(&services::demo::HouseholdSeedSummary::report_count, "report_count"),
    field(&services::demo::HouseholdSeedSummary::month_count, "month_count"),
    field(&services::demo::HouseholdSeedSummary::question_card_count, "question_card_count"));
template <>
inline constexpr auto describe<services::demo::BooksSeedSummary> = record<services::demo::BooksSeedSummary>(
    "BooksSeedSummary", field(&services::demo::BooksSeedSummary::latest_period, "latest_period"),
    field(&services::demo::BooksSeedSummary::periods_copied, "periods_copied"),
    field(&services::demo::BooksSeedSummary::periods_removed, "periods_removed"));
}  // namespace qm::codec
