// The notes of a period close besides the run header: the correspondence
// thread with the accountant, the materials and deliverables rows, the round
// header, marking a period sent, and the walk over every run of the vault.
//
//   auto thread = write_accountant_correspondence(vault, std::nullopt, "2026-05", "Decision", "Use the card.");  // period_close_actions.h
//   auto row = write_period_close_material(vault, std::nullopt, "2026-05", "tx-1", {.date = "2026-05-02", .amount = 10.0});
//   auto twins = find_duplicate_materials(vault, "2026-05", "tx-1", "2026-05-02", 10.0);   // other keys
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/period_close/period_close_actions.h"
#include "platform/error.h"

namespace qm::services {

// Notes/bookkeeping[/<books>]/<period>; nothing when a label could lead out
// of its folder (an empty books value is the unnamed set).
std::optional<std::filesystem::path> period_folder(const std::filesystem::path& vault,
                                                   const std::optional<std::string>& books, std::string_view period);

// Marks an existing run sent: the tracker's `draft` step done, phase and
// status "sent", and one "Sent to accountant" entry with the evidence the
// first time. Refuses blank evidence and a period without a run.
Result<std::filesystem::path> mark_period_sent(const std::filesystem::path& vault,
                                               const std::optional<std::string>& books, std::string_view period,
                                               std::string_view evidence,
                                               const std::optional<std::string>& current_activity);

struct PeriodCloseRoundUpdate {
  std::optional<std::string> status = {};
  std::optional<std::string> current_activity = {};
  std::optional<std::string> swept_from = {};
  std::optional<std::string> swept_to = {};
  std::optional<std::string> scanned = {};
  std::optional<std::string> produced = {};
};

// Merges the update into Notes/bookkeeping/round.md; its path.
Result<std::filesystem::path> write_period_close_round(const std::filesystem::path& vault,
                                                       const PeriodCloseRoundUpdate& update);

// One materials or deliverables row; only given fields are written.
struct MaterialUpdate {
  std::optional<std::string> period = {};
  std::optional<std::string> kind = {};
  std::optional<std::int64_t> sort_order = {};
  std::optional<std::string> date = {};
  std::optional<std::string> vendor = {};
  std::optional<double> amount = {};
  std::optional<std::string> currency = {};
  std::optional<std::string> category = {};
  std::optional<std::string> receipt_path = {};
  std::optional<std::string> staged_as = {};
  std::optional<std::string> confidence = {};
  std::optional<std::string> status = {};
  std::optional<std::string> question_slug = {};
  std::optional<std::string> why = {};
  std::optional<std::string> photo_uuid = {};
  std::optional<std::string> label = {};
  std::optional<std::string> source = {};
  std::optional<std::string> detail = {};
  std::optional<std::string> instrument = {};
  std::optional<std::string> allocation = {};
};

// Creates or updates <period folder>/items/<slug of the key>.md; its path.
Result<std::filesystem::path> write_period_close_material(const std::filesystem::path& vault,
                                                          const std::optional<std::string>& books,
                                                          std::string_view period, std::string_view line_key,
                                                          const MaterialUpdate& update);

// The keys of the other rows of the unnamed set's period that look like the
// same movement: the same date text and an amount within 0.005 (numbers
// only), deliverables and excluded rows left out. Empty without both.
std::vector<std::string> find_duplicate_materials(const std::filesystem::path& vault, std::string_view period,
                                                  std::string_view line_key, const std::optional<std::string>& date,
                                                  std::optional<double> amount);

}  // namespace qm::services
