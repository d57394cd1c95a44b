// The areas file of an edition (Notes/<folder word>/areas.md): one "## "
// heading per area of the person's life or business, with key lines under
// it that say where the area's work runs, its tabs and its set of books.
//
//   ## Contracts: Client A
//   - runs: here
//   - set: `Corvel Works`
//   - tabs: invoices, , timesheets
//
//   for (const AreaEntry& a : read_areas(vault, Edition::Hearthly)) ...   // empty when unreadable
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/edition.h"

namespace qm::services {

// Where an area's work runs: another edition's own application, here (by
// this system's workstreams), a health application the system does not run,
// or not set yet (still worked in the agent's tabs).
struct AreaRuns {
  enum class Kind { app, here, health, unset };
  Kind kind = Kind::unset;
  base::Edition app = base::Edition::Tallyfern;  // with Kind::app
  friend bool operator==(const AreaRuns&, const AreaRuns&) = default;
};

struct AreaEntry {
  std::string slug;
  std::string name;
  std::vector<std::string> tabs;
  std::string set;
  AreaRuns runs;
  friend bool operator==(const AreaEntry&, const AreaEntry&) = default;
};

// The word of a `runs:` line, trimmed and lower-cased; any unknown word is
// not set.
AreaRuns area_runs_word(std::string_view word);

std::vector<AreaEntry> parse_areas(std::string_view text);
std::vector<AreaEntry> read_areas(const std::filesystem::path& vault, base::Edition edition);

// "Notes/<folder word>/areas.md", as messages name it.
std::string areas_file_vault_path(base::Edition edition);
std::filesystem::path areas_file_path(const std::filesystem::path& vault, base::Edition edition);

}  // namespace qm::services
