// The period-close tools on a real vault folder: the thread, the run and
// round headers, the rows and their duplicate warning, marking a period sent,
// the scope of a round and the sets of books.
#include "core-lib/mcp/handlers/period_close_tools.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "decisions/card_frontmatter.h"
#include "core/models/config_codec.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

// The cases name only the parameters they give; the rest stay absent.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
using testing::text;

class PeriodCloseTools : public ::testing::Test {
 protected:
  PeriodCloseTools() {
    fs::create_directories(vault() / "Registry");
    server.registry_dir = vault() / "Registry";
    server.config_path = dir / "config.json";
    models::AppConfig config = models::default_app_config();
    config.quillmoor_path = vault().string();
    EXPECT_TRUE(save_app_config(server.config_path, config));
  }
  fs::path vault() const { return dir / "vault"; }
  fs::path books() const { return vault() / "Notes/bookkeeping"; }
  std::string read(const fs::path& relative) const { return qm::testing::TempDir::read(books() / relative); }
  static std::string field(const std::string& note, std::string_view key) {
    return decisions::frontmatter_field(note, key).value_or("<none>");
  }
  static std::string message(const ToolAnswer& answer) { return answer ? std::string("<ok>") : answer.error().message; }

  qm::testing::TempDir dir;
  ToolServer server;
};

TEST_F(PeriodCloseTools, TheThreadTakesLabelledEntriesAndRefusesBlanksAndUnknownKinds) {
  ToolAnswer first = period_close_record(server, {.period = "2026-05", .kind = "  Decision ", .text = "x"});
  ASSERT_TRUE(first) << message(first);
  const fs::path thread = books() / "2026-05/accountant-correspondence.md";
  EXPECT_EQ(text(first), "recorded 'Decision' in period '2026-05' (" + thread.string() + ")");
  ASSERT_TRUE(
      period_close_record(server, {.period = "2026-05", .kind = "Decision", .text = "\n y \n", .question_kind = " "}));
  ASSERT_TRUE(
      period_close_record(server, {.period = "2026-05", .kind = "Decision", .text = "z", .question_kind = "payment"}));
  const std::string note = read("2026-05/accountant-correspondence.md");
  EXPECT_TRUE(note.starts_with("# Accountant correspondence \u2014 2026-05\n## Decision \u00b7 ")) << note;
  EXPECT_NE(note.find("\n\nx\n## Decision \u00b7 "), std::string::npos) << note;
  EXPECT_NE(note.find("\n\ny\n## Decision \u00b7 payment \u00b7 "), std::string::npos) << note;
  EXPECT_TRUE(note.ends_with("\n\nz\n")) << note;

  struct Refusal {
    models::PeriodCloseRecordParams params;
    std::string message;
  };
  const Refusal refusals[] = {
      {{.period = "2026-05", .kind = " ", .text = "x"}, "kind and text must both be non-empty"},
      {{.period = "2026-05", .kind = "Decision", .text = "\n"}, "kind and text must both be non-empty"},
      {{.period = "2026-05", .kind = "Decision", .text = "x", .question_kind = "Login"},
       "unknown kind \"Login\" \u2014 expected one of login, judgment, setup, missing-doc, allocation, favour, "
       "payment, "
       "photos"},
  };
  for (const Refusal& r : refusals) {
    ToolAnswer refused = period_close_record(server, r.params);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kInvalidParams);
    EXPECT_EQ(refused.error().message, r.message);
  }
  // A period that would lead out of the bookkeeping folder is never a folder.
  ToolAnswer outside = period_close_record(server, {.period = "../../escape", .kind = "Decision", .text = "x"});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().code, kInternalError);
  EXPECT_FALSE(fs::exists(dir / "escape"));
}

TEST_F(PeriodCloseTools, TheRunHeaderTakesWhatTheAgentSetsAndOnlyEvidenceMarksItSent) {
  for (const char* status : {"sent", "done"}) {
    ToolAnswer refused = period_close_set_phase(server, {.period = "2026-05", .status = status});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kInvalidParams);
    EXPECT_TRUE(refused.error().message.starts_with(std::string("status:'") + status + "'"));
  }
  ToolAnswer missing = period_close_mark_sent(server, {.period = "2026-05", .evidence = "In Sent, 09:14"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no run for period 2026-05 \u2014 check the period and books");
  EXPECT_FALSE(fs::exists(books() / "2026-05"));

  const std::string steps =
      R"([{"key":"draft","label":"Draft","state":"running","detail":"2 of 3"},{"key":"collect","label":"Collect","state":"done"}])";
  ToolAnswer set = period_close_set_phase(server, {.period = "2026-05",
                                                   .phase = "draft",
                                                   .steps = steps,
                                                   .current_activity = "Drafting",
                                                   .status = "Sent",
                                                   .accountant = "Mira"});
  ASSERT_TRUE(set) << message(set);
  EXPECT_EQ(text(set), "period_close run '2026-05' updated (" + (books() / "2026-05/run.md").string() + ")");
  std::string run = read("2026-05/run.md");
  EXPECT_EQ(field(run, "status"), "Sent");
  EXPECT_EQ(field(run, "steps"), steps);
  EXPECT_EQ(field(run, "accountant"), "Mira");
  const std::string started = field(run, "started_at");

  ToolAnswer blank = period_close_mark_sent(server, {.period = "2026-05", .books = "  ", .evidence = " \n"});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "say how you know it went (where you saw it after sending)");
  for (int i = 0; i < 2; ++i) {
    ToolAnswer sent =
        period_close_mark_sent(server, {.period = "2026-05", .books = "  ", .evidence = " In Sent, 09:14 "});
    ASSERT_TRUE(sent) << message(sent);
    EXPECT_EQ(text(sent), "period '2026-05' marked sent (" + (books() / "2026-05/run.md").string() + ")");
  }
  run = read("2026-05/run.md");
  EXPECT_EQ(field(run, "status"), "sent");
  EXPECT_EQ(field(run, "phase"), "sent");
  EXPECT_EQ(field(run, "current_activity"), "Sent \u2014 waiting for your accountant");
  EXPECT_EQ(field(run, "started_at"), started);
  EXPECT_EQ(field(run, "steps"),
            R"([{"key":"draft","label":"Draft","state":"done"},{"key":"collect","label":"Collect","state":"done"}])");
  // Sent twice, one entry.
  const std::string thread = read("2026-05/accountant-correspondence.md");
  EXPECT_EQ(thread.find("## Sent to accountant"), thread.rfind("## Sent to accountant"));
  EXPECT_TRUE(thread.ends_with("\n\nIn Sent, 09:14\n")) << thread;

  // With a named set of books, a run of no set is refused.
  fs::create_directories(books() / "books");
  std::ofstream(books() / "books/maple.md") << "---\nname: Maple\n---\n";
  ToolAnswer ownerless = period_close_set_phase(server, {.period = "2026-06", .phase = "collect"});
  ASSERT_FALSE(ownerless);
  EXPECT_EQ(ownerless.error().code, kInternalError);
  EXPECT_EQ(
      ownerless.error().message,
      "write run.md: refusing to write an ownerless run for period 2026-06: this vault has named books (maple), so "
      "every close belongs to one of them. Pass `books`.");
  EXPECT_FALSE(fs::exists(books() / "2026-06"));
}

TEST_F(PeriodCloseTools, RowsMergeAndTheSameDateAndAmountWarn) {
  ToolAnswer bare = period_close_upsert_material(server, {.line_key = "Tx 1"});
  ASSERT_TRUE(bare) << message(bare);
  EXPECT_EQ(text(bare), "period_close material 'Tx 1' written (" + (books() / "unfiled/items/tx-1.md").string() + ")");
  const std::string unfiled = read("unfiled/items/tx-1.md");
  EXPECT_EQ(field(unfiled, "period"), "unfiled");
  EXPECT_EQ(field(unfiled, "status"), "skeleton");
  EXPECT_TRUE(unfiled.ends_with("---\n\nBookkeeping line item (managed by the period-close workflow).\n")) << unfiled;

  ASSERT_TRUE(period_close_upsert_material(server, {.line_key = "bank-1",
                                                    .period = "2026-05",
                                                    .date = "2026-05-02",
                                                    .amount = 10.0,
                                                    .staged_as = "/tmp/mail/receipt.pdf\\",
                                                    .status = "collecting"}));
  // A later update that gives no status keeps the row's.
  ASSERT_TRUE(
      period_close_upsert_material(server, {.line_key = "bank-1", .period = "2026-05", .vendor = "Cafe: Rovu"}));
  const std::string row = read("2026-05/items/bank-1.md");
  EXPECT_EQ(field(row, "status"), "collecting");
  EXPECT_EQ(field(row, "staged_as"), "receipt.pdf");
  EXPECT_EQ(field(row, "vendor"), "Cafe: Rovu");
  EXPECT_EQ(field(row, "amount"), "10.0");
  ASSERT_TRUE(period_close_upsert_deliverable(
      server, {.period = "2026-05", .key = "2026-05-statement", .label = "Bank statement", .sort_order = 1}));
  const std::string deliverable = read("2026-05/items/2026-05-statement.md");
  EXPECT_EQ(field(deliverable, "kind"), "deliverable");
  EXPECT_EQ(field(deliverable, "sort_order"), "1");
  ASSERT_TRUE(period_close_upsert_material(
      server,
      {.line_key = "excluded-1", .period = "2026-05", .date = "2026-05-02", .amount = 10.0, .status = "excluded"}));
  ASSERT_TRUE(
      period_close_upsert_deliverable(server, {.period = "2026-05", .key = "d-2", .label = "Same", .status = "x"}));

  struct Case {
    std::optional<std::string> date;
    std::optional<double> amount;
    bool warns;
  };
  const Case cases[] = {{"2026-05-02", 10.004, true},
                        {"2026-05-02", 10.005, false},
                        {"2026-05-02", std::nullopt, false},
                        {"2026-05-03", 10.0, false},
                        {std::nullopt, 10.0, false}};
  for (const Case& c : cases) {
    const std::string answer = text(period_close_upsert_material(
        server, {.line_key = "receipt-9", .period = "2026-05", .date = c.date, .amount = c.amount}));
    EXPECT_EQ(answer.find("\n\u26a0\ufe0f POSSIBLE DUPLICATE"),
              c.warns ? answer.find(
                            "\n\u26a0\ufe0f POSSIBLE DUPLICATE: bank-1 already has the same date + amount (receipt-9).")
                      : std::string::npos)
        << answer;
    fs::remove(books() / "2026-05/items/receipt-9.md");
  }
}

TEST_F(PeriodCloseTools, TheScopeListsOutstandingRunsOldestFirstAndTheSetsAreListed) {
  EXPECT_EQ(text(period_close_round_scope(server)), "[]");
  auto run = [&](const std::string& folder, std::string_view status) {
    fs::create_directories(books() / folder);
    std::ofstream(books() / folder / "run.md") << "---\nkind: period_close_run\n" << status << "---\n";
  };
  run("2026-05", "status: running\n");
  run("2026-04", "status: Done\n");
  run("2026-03", "status: done\n");
  run("maple/2026-04", "");
  run("maple/notes", "status: running\n");
  run("books/2026-01", "status: running\n");
  json::Value scope = json::parse(text(period_close_round_scope(server))).value();
  ASSERT_EQ(scope.as_array().size(), 3U) << text(period_close_round_scope(server));
  EXPECT_EQ(json::to_text(scope), R"([{"period":"2026-04","status":"Done"},{"books":"maple","period":"2026-04"},)"
                                  R"({"period":"2026-05","status":"running"}])");

  ToolAnswer round = period_close_write_round(server, {.status = "running", .scanned = "12"});
  ASSERT_TRUE(round);
  const std::string header = read("round.md");
  EXPECT_EQ(field(header, "kind"), "period_close_round");
  EXPECT_EQ(field(header, "scanned"), "12");
  EXPECT_NE(field(header, "started_at"), "<none>");

  EXPECT_EQ(text(period_close_list_books(server)), "[]");
  const std::string empty_sets = text(list_sets(server));
  EXPECT_EQ(json::parse(empty_sets).value()["sets"].as_array().size(), 0U);
  fs::create_directories(books() / "books");
  std::ofstream(books() / "books/maple.md") << "---\nname: Maple Studio\n---\n";
  std::ofstream(books() / "books/alder.md") << "---\nname: Alder\nrecipient: bookkeeper\n---\n";
  EXPECT_EQ(
      json::to_text(json::parse(text(period_close_list_books(server))).value()),
      R"([{"name":"Alder","recipient":"bookkeeper","slug":"alder"},{"name":"Maple Studio","recipient":null,"slug":"maple"}])");
  EXPECT_LT(text(period_close_list_books(server)).find("\"slug\""),
            text(period_close_list_books(server)).find("\"name\""));
  const std::string sets = text(list_sets(server));
  EXPECT_TRUE(sets.starts_with("{\n  \"file\": \"Notes/bookkeeping/books\",\n  \"kind\": \"bookkeeping\",\n")) << sets;
  EXPECT_NE(sets.find("\"unnamed_set\": \"Notes/bookkeeping\",\n  \"unnamed_set_stays\": true\n}"), std::string::npos);
}

}  // namespace
}  // namespace qm::mcp::handlers
