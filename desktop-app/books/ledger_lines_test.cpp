#include "desktop-app/books/ledger_lines.h"

#include <gtest/gtest.h>

#include "desktop-app/testing/english.h"

namespace qm::desktop {
namespace {

using K = EvidenceSource::Kind;

MaterialLineView staged(OptText staged_as, OptText receipt = {}, OptText vendor = {}) {
  MaterialLineView v;
  v.staged_as = std::move(staged_as);
  v.receipt_path = std::move(receipt);
  v.vendor = std::move(vendor);
  return v;
}

TEST(LedgerLines, StagedFilesGoToTheirLinesInThreePasses) {
  struct Case {
    std::string what;
    std::vector<MaterialLineView> lines;
    std::vector<std::string> files;
    std::vector<OptText> owned;
  } cases[] = {
      {"first file equal ignoring case",
       {staged("Invoice-March.PDF")},
       {"invoice-march.pdf", "INVOICE-MARCH.PDF"},
       {"invoice-march.pdf"}},
      {"a taken file is taken", {staged("a.pdf"), staged("a.pdf", {}, "a")}, {"a.pdf"}, {"a.pdf", std::nullopt}},
      {"the found document's name",
       {staged({}, "C:\\Users\\me\\Downloads\\receipt_123.pdf"), staged({}, "downloads/")},
       {"receipt_123.pdf"},
       {"receipt_123.pdf", std::nullopt}},
      {"equal tokens: the earlier line",
       {staged({}, {}, "Spotify AB"), staged({}, {}, "spotify")},
       {"spotify-2025-03.pdf"},
       {"spotify-2025-03.pdf", std::nullopt}},
      {"two tokens in one name",
       {staged({}, {}, "Apple"), staged({}, {}, "Tools")},
       {"apple-tools.pdf"},
       {"apple-tools.pdf", std::nullopt}},
      {"the longer token wins",
       {staged({}, {}, "App"), staged({}, {}, "Apple")},
       {"apple-only.pdf"},
       {std::nullopt, "apple-only.pdf"}},
      {"a receipt path never takes a file by vendor",
       {staged({}, "elsewhere.pdf", "Rovu")},
       {"rovu.pdf"},
       {std::nullopt}},
      {"no files, nothing matched", {staged("a.pdf")}, {}, {std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(match_staged_files(c.lines, c.files), c.owned) << c.what;
}

TEST(LedgerLines, WhereTheEvidenceComesFromAndItsWords) {
  struct Case {
    OptText source, status;
    EvidenceSource source_kind;
    OptText words;
  } cases[] = {
      {"Gmail receipt", {}, {K::mail, {}}, "your mail"},
      {"OP statement", {}, {K::bank, {}}, "from your bank"},
      {"bank card", {}, {K::card, {}}, "from your card"},
      {"", "asking", {K::login, {}}, "behind a login"},
      {" ", "collecting", {K::nothing, {}}, std::nullopt},
      {" Revolut CSV ", {}, {K::other, "Revolut CSV"}, "Revolut CSV"},
      {"Photos app", {}, {K::photo, {}}, "your photos"},
      {"you said so", {}, {K::you_said, {}}, "you told me"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evidence_source(c.source, c.status), c.source_kind) << c.source.value_or("-");
    EXPECT_EQ(evidence_source_words(c.source_kind, fakes::kEnglish), c.words);
  }
  EXPECT_EQ(line_receipt_state("deliverable", "mail", "pending", false).kind, K::excluded);
  EXPECT_EQ(line_receipt_state("deliverable", "mail", "Ask", false).kind, K::login);
  EXPECT_EQ(line_receipt_state("deliverable", "mail", "pending", true).kind, K::mail);
  EXPECT_EQ(line_receipt_state("receipt", "mail", " EXCLUDED ", true).kind, K::excluded);
  EXPECT_EQ(parse_delivery_status(" sent"), 0);
  EXPECT_EQ(parse_delivery_status("Done"), 3);
  EXPECT_EQ(parse_delivery_status(std::nullopt), 0);
}

TEST(LedgerLines, TheLedgerShowsEachDocumentOnce) {
  std::vector<ScopeLine> lines = {
      {"t1", "transaction", "matched", "scan.pdf", {}},  // 0
      {"r1", "receipt", "matched", " scan.pdf ", {}},    // 1: the transaction shows it
      {"d", "deliverable", {}, {}, {}},                  // 2
      {"x", "receipt", "excluded", {}, {}},              // 3
      {"c", "receipt", "candidate", {}, {}},             // 4
      {"X", "receipt", "Excluded", {}, {}},              // 5: case counts
      {"r2", "receipt", {}, "other.pdf", {}},            // 6
      {"r3", "receipt", {}, "other.pdf", {}},            // 7: no transaction has it
      {"p", "receipt", {}, {}, "photo-1"},               // 8
      {"t2", "transaction", {}, {}, "photo-1"},          // 9
  };
  EXPECT_EQ(ledger_scope(lines), (std::vector<std::size_t>{0, 5, 6, 7, 9}));
}

TEST(LedgerLines, EachLedgerLineHasItsState) {
  struct Case {
    OptText kind, status, detail, receipt;
    bool document, amount, busy, open;
    LineState state;
    std::string text;
  } cases[] = {
      {"transaction", {}, "  ", {}, false, false, false, true, LineState::working, "working on it"},
      {"transaction", "ask", {}, {}, true, true, false, true, LineState::asking, "asking you"},
      {"transaction", "Ask", {}, {}, true, true, false, true, LineState::found, "receipt"},
      {"invoice", "none_issued", {}, {}, false, false, false, true, LineState::settled, "none issued"},
      {"transaction", "collecting", "reading mail", {}, false, false, true, true, LineState::working, "reading mail"},
      {"transaction", "collecting", "reading mail", {}, false, false, false, true, LineState::working, "interrupted"},
      {"transaction", "matched", {}, {}, false, true, false, true, LineState::working, "still looking"},
      {"transaction", "matched", {}, {}, false, true, false, false, LineState::working, "no receipt"},
      {"transaction", "matched", {}, " Scan.PDF ", true, true, false, true, LineState::found, "invoice"},
      {"receipt", "matched", {}, {}, true, false, false, true, LineState::found, "receipt"},
      {"receipt", "included", {}, {}, true, false, false, false, LineState::working, "no transaction"},
      {"statement", "done", {}, "x.pdf", true, true, false, true, LineState::found, "statement"},
  };
  for (const Case& c : cases) {
    const auto [state, text] =
        line_state(c.kind, c.status, c.detail, c.receipt, c.document, c.amount, c.busy, c.open, fakes::kEnglish);
    EXPECT_EQ(state, c.state) << c.status.value_or("-") << " " << c.text;
    EXPECT_EQ(text, c.text);
  }
  const auto german = decisions::locale_chain("de");
  EXPECT_EQ(line_state("receipt", "matched", {}, {}, true, false, false, true, german).second, "Beleg");
  EXPECT_EQ(line_state("transaction", "matched", {}, {}, false, true, false, false, german).second, "kein Beleg");
  EXPECT_EQ(line_state("transaction", "collecting", "reading mail", {}, false, false, true, true, german).second,
            "reading mail");
}

}  // namespace
}  // namespace qm::desktop
