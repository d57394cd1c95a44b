// A growth map's outgoing drafts and the batches that put them before the
// person, read from the map's `drafts/` and `campaigns/` folders.
//
//   VaultFileSet set;   // vault path -> text: map.md, drafts/*.md, campaigns/*.md
//   if (auto view = read_map_drafts(set, "shop")) {
//     for (const Batch& b : view->batches)
//       if (batch_is_settled(b)) mark_done(b.file);
//     for (const DraftProblem& p : view->problems) show(p.file, p.line, p.message);
//   }
//
// Rules a caller must know:
// - Pure: nothing is opened. A map without `map.md` in the set has no view;
//   every other fault is a problem in the view and reading goes on.
// - A batch link resolves to the first draft of that slug in path order
//   (`campaigns/` before `drafts/`); slugs shared by two drafts are problems.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/maps/map_records.h"

namespace qm::decisions::maps {

struct Draft {
  std::string slug;
  std::string file;
  std::string subject_kind;  // "party" or "asset"
  std::string subject;
  std::optional<std::string> channel, status, review;
  std::optional<std::string> date;  // YYYY-MM-DD from the start of the slug
  bool operator==(const Draft&) const = default;
};

struct BatchItem {
  std::uint64_t number = 0;
  std::string draft;
  std::string why;
  std::optional<Draft> found;
};

struct BatchFeedback {
  std::optional<std::uint64_t> item;  // none: about the whole batch
  std::string remark;
  Citation source;
};

struct Batch {
  std::string slug;
  std::string file;
  std::string status = "open";  // open, answered or done
  std::vector<BatchItem> items;
  std::vector<BatchFeedback> feedback;
};

struct DraftProblem {
  std::string file;
  std::optional<std::uint64_t> line;  // 1-based line of the whole file
  std::string message;
};

struct DraftsView {
  std::vector<Batch> batches;
  std::vector<Draft> unbatched;
  std::vector<DraftProblem> problems;
};

// The most items a batch holds without a problem.
inline constexpr std::size_t kMaxBatchItems = 100;

std::optional<DraftsView> read_map_drafts(const VaultFileSet& files, std::string_view map);
Batch read_draft_batch(std::string_view path, std::string_view text, const std::vector<Draft>& drafts,
                       std::vector<DraftProblem>& problems);
// Not done, lists at least one item, and every item's draft was found and
// has a status other than "proposed".
bool batch_is_settled(const Batch& batch);

}  // namespace qm::decisions::maps
