#include "desktop-app/books/ledger_lines.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/text_rules.h"
#include "desktop-app/screen_kit/ui_words.h"

namespace qm::desktop {

namespace {

std::string trimmed(const OptText& text) { return text ? std::string(base::trim(*text)) : std::string(); }

std::string_view after_last_separator(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The first file equal to `name` ignoring case, when it is not taken yet.
std::optional<std::size_t> first_free_match(std::string_view name, const std::vector<std::string>& files,
                                            const std::vector<bool>& taken) {
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (!equal_ignoring_ascii_case(files[f], name)) continue;
    if (taken[f]) return std::nullopt;
    return f;
  }
  return std::nullopt;
}

std::string kind_word(const OptText& kind, const OptText& receipt_path) {
  if (kind == "statement" || kind == "invoice" || kind == "receipt") return *kind;
  return base::ascii_lower(trimmed(receipt_path)).ends_with(".pdf") ? "invoice" : "receipt";
}

}  // namespace

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && base::ascii_lower(a) == base::ascii_lower(b);
}

std::vector<OptText> match_staged_files(const std::vector<MaterialLineView>& lines,
                                        const std::vector<std::string>& files) {
  std::vector<OptText> out(lines.size());
  if (files.empty()) return out;
  std::vector<bool> taken(files.size(), false);
  auto give = [&](std::size_t line, std::size_t file) {
    out[line] = files[file];
    taken[file] = true;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string staged = trimmed(lines[i].staged_as);
    if (staged.empty()) continue;
    if (auto f = first_free_match(staged, files, taken)) give(i, *f);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (out[i] || !lines[i].receipt_path) continue;
    const std::string name(base::trim(after_last_separator(*lines[i].receipt_path)));
    if (name.empty()) continue;
    if (auto f = first_free_match(name, files, taken)) give(i, *f);
  }
  std::vector<std::string> tokens(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].vendor) continue;
    const auto words = decisions::split_white_space(*lines[i].vendor);
    if (!words.empty()) tokens[i] = base::ascii_lower(words.front());
  }
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (taken[f]) continue;
    const std::string name = base::ascii_lower(files[f]);
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (tokens[i].empty() || out[i] || !trimmed(lines[i].staged_as).empty() ||
          !trimmed(lines[i].receipt_path).empty())
        continue;
      if (!contains(name, tokens[i])) continue;
      if (!best || tokens[i].size() > tokens[*best].size()) best = i;
    }
    if (best) give(*best, f);
  }
  return out;
}

bool is_asking_status(const OptText& status) {
  const std::string word = base::ascii_lower(trimmed(status));
  return word == "ask" || word == "asking";
}

EvidenceSource evidence_source(const OptText& source, const OptText& status) {
  using K = EvidenceSource::Kind;
  if (is_asking_status(status)) return {K::login, {}};
  const std::string said = trimmed(source);
  if (said.empty()) return {K::nothing, {}};
  const std::string low = base::ascii_lower(said);
  if (contains(low, "photo")) return {K::photo, {}};
  if (contains(low, "gmail") || contains(low, "mail") || contains(low, "inbox")) return {K::mail, {}};
  if (contains(low, "card")) return {K::card, {}};
  if (contains(low, "bank") || contains(low, "statement")) return {K::bank, {}};
  if (contains(low, "you said") || contains(low, "your answer")) return {K::you_said, {}};
  if (contains(low, "login") || contains(low, "sign in")) return {K::login, {}};
  return {K::other, said};
}

EvidenceSource line_receipt_state(const OptText& kind, const OptText& source, const OptText& status, bool has_file) {
  if (equal_ignoring_ascii_case(trimmed(status), "excluded")) return {EvidenceSource::Kind::excluded, {}};
  if (kind == "deliverable" && !has_file && !is_asking_status(status)) return {EvidenceSource::Kind::excluded, {}};
  return evidence_source(source, status);
}

OptText evidence_source_words(const EvidenceSource& source, const decisions::TextLocale& words) {
  using K = EvidenceSource::Kind;
  auto word = [&](std::string_view key) -> OptText { return ui_text("fennick", key, words); };
  switch (source.kind) {
    case K::photo:
      return word("source_photos");
    case K::mail:
      return word("source_mail");
    case K::card:
      return word("source_card");
    case K::bank:
      return word("source_bank");
    case K::login:
      return word("source_login");
    case K::you_said:
      return word("source_you_said");
    case K::other: {
      std::string said(base::trim(source.text));
      if (said.empty()) return std::nullopt;
      return said;
    }
    case K::nothing:
    case K::excluded:
      return std::nullopt;
  }
  return std::nullopt;
}

int parse_delivery_status(const OptText& status) {
  const std::string word = base::ascii_lower(status.value_or(""));
  if (word == "review") return 1;
  if (word == "sent") return 2;
  if (word == "done") return 3;
  return 0;
}

bool is_deliverable(const OptText& kind) { return kind == "deliverable"; }

std::vector<std::size_t> ledger_scope(const std::vector<ScopeLine>& lines) {
  std::vector<std::size_t> in_scope;
  std::set<std::string, std::less<>> receipts, photos;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ScopeLine& line = lines[i];
    if (is_deliverable(line.kind) || line.status == "excluded" || line.status == "candidate") continue;
    in_scope.push_back(i);
    if (line.kind != "transaction") continue;
    if (std::string r = trimmed(line.receipt_path); !r.empty()) receipts.insert(r);
    if (std::string p = trimmed(line.photo_uuid); !p.empty()) photos.insert(p);
  }
  std::vector<std::size_t> out;
  for (std::size_t i : in_scope) {
    const ScopeLine& line = lines[i];
    if (line.kind != "transaction" &&
        (receipts.contains(trimmed(line.receipt_path)) || photos.contains(trimmed(line.photo_uuid))))
      continue;
    out.push_back(i);
  }
  return out;
}

std::pair<LineState, std::string> line_state(const OptText& kind, const OptText& status, const OptText& detail,
                                             const OptText& receipt_path, bool has_document, bool has_amount,
                                             bool round_busy, bool close_open, const decisions::TextLocale& words) {
  auto word = [&](std::string_view key) { return ui_text("fennick", key, words); };
  // The round's own account of what it is doing stays as it wrote it.
  std::string detail_text = trimmed(detail);
  if (detail_text.empty()) detail_text = word("ledger_line_working");
  const std::string found = word("ledger_kind_" + kind_word(kind, receipt_path));
  if (!status) return {LineState::working, detail_text};
  if (*status == "ask") return {LineState::asking, word("ledger_line_asking")};
  if (*status == "none_issued") return {LineState::settled, word("ledger_line_none_issued")};
  if (*status == "pending" || *status == "skeleton") return {LineState::working, detail_text};
  if (*status == "collecting") return {LineState::working, round_busy ? detail_text : word("ledger_line_interrupted")};
  if (has_amount) {
    if (has_document) return {LineState::found, found};
    return {LineState::working, word(close_open ? "ledger_line_looking" : "ledger_line_no_receipt")};
  }
  if (has_document && *status == "matched") return {LineState::found, found};
  return {LineState::working, word(close_open ? "ledger_line_looking" : "ledger_line_no_transaction")};
}

}  // namespace qm::desktop
