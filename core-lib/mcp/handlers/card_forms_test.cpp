// One card, every road its status takes in the daemon: the window's reader
// of the cards both programs share, the index row the questions watcher
// writes and `list_open_questions` lists, `ask_question`'s refusal of a
// second card asking the same, the consent gate and the card pass, and the
// rounds' counts of a map's open cards and favour asks. Each spelling of a
// card gets one verdict on all of them.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

// Tool parameters are written as designated initializers: the members left
// out are the parameters a call does not give.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "core-lib/mcp/handlers/ask_question.h"
#include "core-lib/mcp/handlers/question_card_text.h"
#include "core-lib/mcp/handlers/question_tools.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "core-lib/services/maps/growth_map_files.h"
#include "core-lib/services/registry_index/entities.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/test_support.h"
#include "core-lib/services/round_permissions/card_pass.h"
#include "core-lib/services/studios/favour_asks.h"
#include "core-lib/services/testing/identity_vault.h"
#include "decisions/permission_card.h"
#include "decisions/question_reading.h"
#include "decisions/testing/card_forms.h"
#include "platform/testing/temp_dir.h"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
using decisions::testing::card_forms;
using qm::testing::TempDir;
using testing::is_error;
using testing::text;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class CardForms : public qm::testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    fs::create_directories(questions());
    configure();
    auto config = config::config_file_path();
    ASSERT_TRUE(config);
    server.registry_dir = registry();
    server.config_path = *config;
    server.index_path = dir_ / "index.sqlite";
    auto opened = index::open_registry_index_at(registry(), server.index_path);
    ASSERT_TRUE(opened) << opened.error().display();
    index = *opened;
    index::testing::rows_stand_until_rebuild(*index);
  }
  fs::path questions() const { return registry() / "alice" / "questions"; }

  // The row the questions watcher writes for the card, as it writes it.
  void index_as_the_watcher(const fs::path& card) {
    auto reading = index::read_entity_row(*index, card);
    auto db = index->lock();
    ASSERT_TRUE(index::put_card_row(*db, card, reading));
  }
  bool listed_by_the_tool(std::string_view slug) {
    const ToolAnswer listed = list_open_questions(server, {});
    EXPECT_FALSE(is_error(listed)) << text(listed);
    return text(listed).find("    slug: " + std::string(slug) + "\n") != std::string::npos;
  }
  // Whether ask_question refuses a card in the words of an open one; the
  // card it writes when it does not is taken away again.
  bool ask_refuses_as_repeated(const std::string& question) {
    const ToolAnswer asked = ask_question(server, {.question = question});
    const std::string said = text(asked);
    if (said.starts_with("Not asked — `")) return said.find("is already OPEN") != std::string::npos;
    EXPECT_FALSE(is_error(asked)) << said;
    const auto at = said.find("  file: ");
    if (at != std::string::npos) fs::remove(said.substr(at + 8, said.find('\n', at) - at - 8));
    return false;
  }

  ToolServer server;
  index::RegistryIndexHandle index;
};

TEST_F(CardForms, EveryRoadGivesEachSpellingOfACardOneVerdict) {
  const std::string question = "Was the March rent for the flat paid twice?";
  const std::string card_text = "---\nentity_type: question\nslug: q-rent\nquestion: \"" + question +
                                "\"\nstatus: open\nasked_by: dreamer:weekly\nasked_at: 2026-03-04T10:00:00+00:00\n"
                                "---\n\n# Question\n\n" +
                                question + "\n";
  const fs::path card = questions() / "q-rent.md";
  const fs::path favour = questions() / "q-favour.md";
  const std::string favour_text =
      "---\nentity_type: question\nslug: q-favour\nquestion: \"Could you introduce us to the bakery?\"\n"
      "status: open\nasked_by: dreamer:growth-round\nkind: favour\nbooks: maple\n"
      "picked_up_at: 2026-03-05T10:00:00Z\n---\n";

  // The consent card the gate raised, and an acceptance that lets the gate
  // settle it while it is open.
  ASSERT_FALSE(services::consent_gate(vault()));
  const fs::path consent = questions() / "may-i-work-as-you.md";
  const std::string consent_text = TempDir::read(consent);
  ASSERT_NE(consent_text.find("\nstatus: open\n"), std::string::npos);
  qm::testing::accept_as_the_person(vault());

  // A round-permission card the card pass raised for a refused request: the
  // pass asks again only when the card no longer waits.
  namespace rp = services::round_permissions;
  const auto refuse = [&] {
    std::ofstream(vault() / ".tallyfern" / "round-permissions-refused.jsonl", std::ios::app)
        << R"({"at":"2025-03-01T08:00:00Z","tool_name":"Bash","tool_input":{"command":"git status"},)"
           R"("session_id":null,"permission_suggestions":null})"
        << "\n";
  };
  const decisions::TextLocale english = decisions::locale_chain("en");
  fs::create_directories(vault() / ".tallyfern");
  refuse();
  ASSERT_EQ(rp::raise_round_permission_cards(vault(), questions(), english, true, {}), 1u);
  const fs::path permission = questions() / (decisions::permission_card_slug({"Bash(git status)"}) + ".md");
  const std::string permission_text = TempDir::read(permission);
  ASSERT_NE(permission_text.find("\nstatus: open\n"), std::string::npos);

  for (const auto& form : card_forms()) {
    SCOPED_TRACE(form.name);
    const std::string text = form.of(card_text);
    write(card, text);
    EXPECT_EQ(decisions::question_card_is_listed_open(text), form.open) << "the window";
    index_as_the_watcher(card);
    EXPECT_EQ(listed_by_the_tool("q-rent"), form.open) << "list_open_questions";
    EXPECT_EQ(ask_refuses_as_repeated(question), form.open) << "ask_question";
    const auto summary = read_question_summary(card);
    EXPECT_EQ(summary && summary->open, form.open) << "the cards ask_question compares with";

    const std::string consent_form = form.of(consent_text);
    write(consent, consent_form);
    services::settle_consent_card(vault());
    EXPECT_EQ(TempDir::read(consent) != consent_form, form.open) << "the consent gate";

    // A growth round's favour ask about a map's books, its answer (when it
    // has one) picked up already.
    write(favour, form.of(favour_text));
    EXPECT_EQ(services::is_open_favour_ask(favour), form.open) << "the favour asks";
    EXPECT_EQ(services::open_cards_by_books(vault()).contains("maple"), form.open) << "the maps' open cards";

    const std::string permission_form = form.of(permission_text);
    write(permission, permission_form);
    refuse();
    const std::size_t raised = rp::raise_round_permission_cards(vault(), questions(), english, true, {});
    EXPECT_EQ(raised == 0, form.open) << "the card pass";
    EXPECT_EQ(TempDir::read(permission) == permission_form, form.open) << "the card pass";
  }
}

// The consent card is listed to agents as waiting exactly while the consent
// is not given: once the acceptance is recorded, a card that still reads
// open (not settled yet, or a copy from another computer) is not among the
// open ones, and the whole list tells it answered, as `app status` does.
TEST_F(CardForms, TheConsentCardIsListedOpenOnlyWhileTheConsentIsNotGiven) {
  ASSERT_FALSE(services::consent_gate(vault()));
  const fs::path consent = questions() / "may-i-work-as-you.md";
  ASSERT_NE(TempDir::read(consent).find("\nstatus: open\n"), std::string::npos);
  index_as_the_watcher(consent);
  const auto listed = [&](std::optional<std::string> status) {
    const ToolAnswer answer = list_open_questions(server, {.status = std::move(status)});
    EXPECT_FALSE(is_error(answer)) << text(answer);
    return text(answer);
  };
  EXPECT_TRUE(listed_by_the_tool("may-i-work-as-you"));
  EXPECT_NE(listed("all").find("- [open] "), std::string::npos);

  qm::testing::accept_as_the_person(vault());
  ASSERT_NE(TempDir::read(consent).find("\nstatus: open\n"), std::string::npos);
  EXPECT_FALSE(listed_by_the_tool("may-i-work-as-you"));
  EXPECT_EQ(listed(std::nullopt), "No questions with status 'open'.");
  const std::string all = listed("all");
  EXPECT_NE(all.find("- [answered] "), std::string::npos) << all;
  EXPECT_NE(all.find("    slug: may-i-work-as-you"), std::string::npos) << all;
}

}  // namespace
}  // namespace qm::mcp::handlers
