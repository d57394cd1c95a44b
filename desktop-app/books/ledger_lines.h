// The lines of a period's books as the ledger and the letter see them:
// which file of the period's "attachments-to-send" folder belongs to which
// line, where a line's evidence comes from and its words, the delivery
// status of a run, which lines make up the ledger, and each ledger line's
// state. Pure functions; the caller reads the rows and lists the folder.
//
//   auto files = match_staged_files(lines, {"invoice-march.pdf"});
//   evidence_source_words(evidence_source("Gmail receipt", {}), english);   // "your mail"
//   auto [state, text] = line_state("receipt", "matched", {}, {}, true, false, true, true, english);  // found, "receipt"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/text_tables.h"

namespace qm::desktop {

using OptText = std::optional<std::string>;

struct MaterialLineView {
  OptText kind, source, status, vendor, date, staged_as, receipt_path, photo_uuid;
};

struct EvidenceSource {
  enum class Kind : std::uint8_t { photo, mail, card, bank, login, nothing, you_said, excluded, other };
  Kind kind = Kind::nothing;
  std::string text;  // other only: the source as written, trimmed
  friend bool operator==(const EvidenceSource&, const EvidenceSource&) = default;
};

// One staged file name (or none) per line, in line order.
std::vector<OptText> match_staged_files(const std::vector<MaterialLineView>& lines,
                                        const std::vector<std::string>& files);
bool is_asking_status(const OptText& status);
EvidenceSource evidence_source(const OptText& source, const OptText& status);
EvidenceSource line_receipt_state(const OptText& kind, const OptText& source, const OptText& status, bool has_file);
OptText evidence_source_words(const EvidenceSource& source, const decisions::TextLocale& words);
// 0 other, 1 review, 2 sent, 3 done.
int parse_delivery_status(const OptText& status);
// ASCII letters folded; equal length first.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

struct ScopeLine {
  OptText line_key, kind, status, receipt_path, photo_uuid;
};

// Positions of the ledger's lines, ascending: no deliverable, excluded or
// candidate line, and no document line that a transaction already shows.
std::vector<std::size_t> ledger_scope(const std::vector<ScopeLine>& lines);
bool is_deliverable(const OptText& kind);

enum class LineState : std::uint8_t { found = 0, working = 1, settled = 2, blocked = 3, asking = 4 };

std::pair<LineState, std::string> line_state(const OptText& kind, const OptText& status, const OptText& detail,
                                             const OptText& receipt_path, bool has_document, bool has_amount,
                                             bool round_busy, bool close_open, const decisions::TextLocale& words);

}  // namespace qm::desktop
