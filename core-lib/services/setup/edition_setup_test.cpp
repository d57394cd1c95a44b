#include "core-lib/services/setup/edition_setup.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>

#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "core-lib/services/setup/help_list_file.h"
#include "core-lib/services/setup/setup_record.h"
#include "core-lib/services/setup/week_setup.h"
#include "core-lib/services/testing/identity_vault.h"
#include "core-lib/services/testing/persons_receipt.h"
#include "core-lib/services/maps/wakeups.h"
#include "base/civil_days.h"
#include "base/testing/log_capture.h"
#include "decisions/card_frontmatter.h"
#include "platform/testing/scoped_env.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;
using base::Edition;

LocalTime minute_at(std::string_view minute) { return *parse_minute_time(minute); }

class EditionSetup : public qm::testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
  }
  void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  void accept() { qm::testing::accept_as_the_person(vault()); }
  fs::path first_card() const { return registry() / "alice" / "questions" / "setup-business.md"; }
  void answer_first_card(std::string_view answer, bool by_the_person = true) {
    write(first_card(),
          "---\nentity_type: question\nslug: setup-business\nstatus: answered\nanswered_by: user\n---\n# Question\n\n"
          "What shall I help with?\n\n## Answer\n\n" +
              std::string(answer) + "\n");
    if (by_the_person) qm::testing::give_persons_setup_receipt(vault(), first_card());
  }
  fs::path hearthly() const { return vault() / "Notes" / "hearthly"; }
  static std::string read(const fs::path& p) { return qm::testing::TempDir::read(p); }
  SetupAnswer run(std::string_view now, bool live = false) {
    return edition_setup_pass(vault(), Edition::Hearthly, live, minute_at(now));
  }
};

constexpr std::string_view kBusinessAnswer =
    "For my work: this computer is for work.\n"
    "- Keep each of my work streams moving\n"
    "- Goals for the week, followed up day by day\n"
    "- The month and the year: goals and how they're going\n"
    "- Draft proposals and quotes\n";

TEST_F(EditionSetup, OtherEditionsAndNoAcceptanceTouchNothing) {
  answer_first_card(kBusinessAnswer);
  EXPECT_EQ(run("2026-11-02T10:00"), SetupAnswer{});  // not accepted yet
  accept();
  EXPECT_EQ(edition_setup_pass(vault(), Edition::Tallyfern, false, minute_at("2026-11-02T10:00")), SetupAnswer{});
  EXPECT_FALSE(fs::exists(vault() / "Notes"));
}

TEST_F(EditionSetup, NoListIsMadeWithoutTheFirstAnswer) {
  accept();
  EXPECT_EQ(run("2026-11-02T10:00"), SetupAnswer{});
  answer_first_card("Something's off: the list is wrong");
  EXPECT_EQ(run("2026-11-02T10:00"), SetupAnswer{});
  EXPECT_FALSE(fs::exists(vault() / "Notes"));
}

// A round can write the setup card: words there without the person's
// receipt of them are never made into the list (nor decide its kind), and
// the log says why, once.
TEST_F(EditionSetup, AFirstAnswerThatIsNotThePersonsMakesNoList) {
  accept();
  answer_first_card(kBusinessAnswer, false);
  testing::LogCapture logs;
  EXPECT_EQ(run("2026-11-02T10:00"), SetupAnswer{});
  EXPECT_EQ(run("2026-11-02T10:01"), SetupAnswer{});
  EXPECT_FALSE(read_help_list(vault()));
  EXPECT_EQ(setup_kind(vault()), decisions::HelpListKind::personal);
  EXPECT_EQ(logs.count("Setting up: the answer on `setup-business` was not taken as the person's, as the person's "
                       "receipt of it is not there"),
            1);
  // The person's answer, once it is theirs, is.
  qm::testing::give_persons_setup_receipt(vault(), first_card());
  EXPECT_EQ(setup_kind(vault()), decisions::HelpListKind::business);
  EXPECT_EQ(run("2026-11-02T10:02").kind, SetupStepKind::run_round);
  EXPECT_TRUE(read_help_list(vault()));
}

TEST_F(EditionSetup, TheFirstAnswerBecomesAreasWorkstreamsWakeupsAndFirstJobs) {
  accept();
  answer_first_card(kBusinessAnswer);
  testing::LogCapture logs;
  // Monday 2 November 2026, 10:00.
  EXPECT_EQ(run("2026-11-02T10:00").kind, SetupStepKind::run_round);

  const auto list = read_help_list(vault());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->list, decisions::HelpListKind::business);
  EXPECT_EQ(decisions::ticked_help_items(*list), 4u);
  EXPECT_EQ(logs.count("Setting up: the first answer is now the list (4 ticked)"), 1);

  // Every ticked line's area runs here; its workstream is made.
  const std::string areas = read(hearthly() / "areas.md");
  EXPECT_TRUE(areas.starts_with("---\nrecord: areas\n---\n# Areas\n\n## ")) << areas;
  for (std::string_view name : {"biz-streams", "biz-week-goals", "biz-month-year", "biz-proposals"})
    EXPECT_TRUE(fs::is_regular_file(hearthly() / "workstreams" / name / "CHARTER.md")) << name;
  const std::string charter = read(hearthly() / "workstreams" / "biz-week-goals" / "CHARTER.md");
  EXPECT_NE(charter.find("\nwake: daily at 08:00\nstarted: 2026-11-02\n"), std::string::npos) << charter;
  EXPECT_NE(charter.find("\n# Goals for the week, followed up day by day\n"), std::string::npos) << charter;

  // Wake-ups at each regular time; none for a line without one.
  std::map<std::string, models::Wakeup> wakeups;
  for (const models::Wakeup& w : read_wakeups(vault())) wakeups[w.map.value_or("")] = w;
  ASSERT_EQ(wakeups.size(), 2u);
  EXPECT_EQ(wakeups["biz-week-goals"].at, "2026-11-03T08:00");
  EXPECT_EQ(wakeups["biz-week-goals"].repeat, models::Repeat::daily);
  EXPECT_EQ(wakeups["biz-month-year"].at, "2026-12-01T08:00");
  EXPECT_EQ(wakeups["biz-month-year"].cadence, "workstream");
  EXPECT_EQ(wakeups["biz-month-year"].instruction, kRegularTimeInstruction);
  EXPECT_EQ(wakeups["biz-month-year"].created_by, std::string(kSetUpBy));

  // The streams card, in the active identity's folder.
  const std::string card = read(registry() / "alice" / "questions" / "work-streams.md");
  EXPECT_TRUE(
      card.starts_with("---\nentity_type: question\nslug: work-streams\nquestion: \"What are you working "
                       "on?\"\nstatus: open\nasked_by: dreamer:workstream\nasked_at: "))
      << card;
  EXPECT_TRUE(
      card.ends_with("\nkind: judgment\nworkstream: biz-streams\nnote: \"Name each thing that keeps going (a "
                     "client, a product, a project), and what's next in it. Talk or type; one stream at a "
                     "time is fine.\"\n---\n# Question\n\nWhat are you working on?\n\nName each thing that "
                     "keeps going (a client, a product, a project), and what's next in it. Talk or type; one "
                     "stream at a time is fine.\n"))
      << card;
  EXPECT_EQ(logs.count("Work streams: asked for the streams"), 1);

  // The goal streams' first jobs.
  const fs::path week_job =
      hearthly() / "workstreams/biz-week-goals/queue/2026-11-02-each-stream-s-goals-and-a-line-a-day.md";
  EXPECT_EQ(read(week_job),
            "---\nrecord: job\nworkstream: biz-week-goals\nfrom: setting up what was ticked\nstatus: open\ncreated: "
            "2026-11-02\n---\n# Each stream's goals, and a line a day\n\nEvery morning at your wake-up: keep each "
            "work stream's `goals.md` as your context says (the week's goals on Mondays, a line a day). Regular "
            "work: set it `working` while you do it and leave it open for the next morning.\n");
  EXPECT_TRUE(fs::exists(
      hearthly() / "workstreams/biz-month-year/queue/2026-11-02-each-stream-s-goals-for-the-month-and-the-year.md"));

  // The record: proposals have no first question yet.
  const std::string record = read(setup_record_path(vault()));
  EXPECT_NE(record.find("- [ ] Draft proposals and quotes \u2014 workstream `biz-proposals`, first question not "
                        "asked yet\n"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("- [x] Goals for the week, followed up day by day \u2014 workstream `biz-week-goals`, wakes "
                        "daily at 08:00, first question asked\n"),
            std::string::npos)
      << record;

  // A second run changes nothing: nothing asked or handed over twice.
  EXPECT_EQ(run("2026-11-02T10:01").kind, SetupStepKind::run_round);
  EXPECT_EQ(read_wakeups(vault()).size(), 2u);
  EXPECT_EQ(logs.count("Work streams: asked for the streams"), 1);
}

TEST_F(EditionSetup, RoundsAreSpacedLimitedAndStartAgainAfterTheCard) {
  accept();
  answer_first_card("- Draft proposals and quotes\n");
  EXPECT_EQ(run("2026-11-02T10:00").kind, SetupStepKind::run_round);
  EXPECT_EQ(run("2026-11-02T10:00", true).kind, SetupStepKind::wait);  // a round is live
  record_setup_round(vault(), Edition::Hearthly, minute_at("2026-11-02T10:00"));
  EXPECT_EQ(
      edition_setup_pass(vault(), Edition::Hearthly, false,
                         LocalTime{minute_at("2026-11-02T10:09").days, minute_at("2026-11-02T10:09").seconds + 59})
          .kind,
      SetupStepKind::wait);  // 599 seconds
  EXPECT_EQ(run("2026-11-02T10:10").kind, SetupStepKind::run_round);
  record_setup_round(vault(), Edition::Hearthly, minute_at("2026-11-02T10:10"));
  record_setup_round(vault(), Edition::Hearthly, minute_at("2026-11-02T10:20"));
  const SetupAnswer gave_up = run("2026-11-02T10:30");
  EXPECT_EQ(gave_up.kind, SetupStepKind::gave_up);
  EXPECT_EQ(gave_up.labels, std::vector<std::string>{"Draft proposals and quotes"});
  EXPECT_EQ(read_setup_state(vault()).gave_up_at, minute_at("2026-11-02T10:30"));
  EXPECT_EQ(run("2026-11-02T11:00").kind, SetupStepKind::idle);
  // The person answers the not-finished card: the state is cleared.
  write(registry() / "alice" / "questions" / "setting-up-not-finished.md",
        "---\nstatus: answered\nanswered_at: " + std::string("2030-01-01T00:00:00Z") + "\n---\n");
  EXPECT_EQ(run("2026-11-02T11:30").kind, SetupStepKind::run_round);
  EXPECT_EQ(read_setup_state(vault()).attempts, 0u);

  // Everything ready, but an open ask: not finished.
  write(hearthly() / "workstreams/biz-proposals/queue/2026-11-02-x.md", "---\nstatus: open\n---\n");
  write(hearthly() / "asks/who.md", "x");
  EXPECT_EQ(run("2026-11-02T12:00").kind, SetupStepKind::run_round);
  fs::remove(hearthly() / "asks/who.md");
  testing::LogCapture logs;
  EXPECT_EQ(run("2026-11-02T12:10").kind, SetupStepKind::idle);
  EXPECT_EQ(read_setup_state(vault()).finished_at, minute_at("2026-11-02T12:10"));
  EXPECT_EQ(logs.count("Setting up: finished, 1 part(s) ready"), 1);
}

TEST_F(EditionSetup, TheWeekAheadGetsItsOwnSaturdaySetUp) {
  accept();
  answer_first_card("- The week ahead, printed for the family\n");
  write(hearthly() / "areas.md", "# Areas\n## plans\nset: home\n## Home\nruns: tabs\n");
  run("2026-11-02T10:00");
  EXPECT_EQ(read(hearthly() / "areas.md"), "# Areas\n## plans\nset: home\nruns: here\n## Home\nruns: tabs\n");
  const auto wakeups = read_wakeups(vault());
  ASSERT_EQ(wakeups.size(), 1u);
  EXPECT_EQ(wakeups[0].map, "week-ahead");
  EXPECT_EQ(wakeups[0].at, "2026-11-07T09:00");
  EXPECT_EQ(wakeups[0].repeat, models::Repeat::weekly);
  EXPECT_TRUE(wakeups[0].instruction.starts_with("Saturday's run: put the coming week together"))
      << wakeups[0].instruction;
  // Set up already: the same wake-up is answered, nothing added.
  auto again = set_up_week_ahead(vault(), Edition::Hearthly, minute_at("2026-11-03T10:00"));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_FALSE(again->area_added || again->workstream_made || again->wakeup_added);
  EXPECT_EQ(again->wakeup, wakeups[0]);
  EXPECT_EQ(read_wakeups(vault()).size(), 1u);
}

// The week-ahead set-up on its own, as POST /week/setup runs it: the area,
// the workstream and the wake-up with their own texts, byte for byte.
TEST_F(EditionSetup, TheWeekAheadSetUpWritesItsAreaWorkstreamAndWakeup) {
  auto made = set_up_week_ahead(vault(), Edition::Hearthly, minute_at("2026-11-08T10:00"));  // a Sunday
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(read(hearthly() / "areas.md"), "---\nrecord: areas\n---\n# Areas\n\n## The week ahead\nruns: here\n");
  const std::string charter = read(hearthly() / "workstreams" / "week-ahead" / "CHARTER.md");
  EXPECT_TRUE(
      charter.starts_with("---\nrecord: workstream\nname: week-ahead\narea: the-week-ahead\n"
                          "wake: weekly, Saturdays at 09:00\nstarted: 2026-11-08\n---\n# The week ahead\n\n"
                          "Every Saturday, the coming week put together on the orientation board: what happened, "
                          "the week day by day, promises both ways and what is coming. Its questions are cards; "
                          "the family calendar is filled after a yes on a card, and the week is printed.\n"))
      << charter;
  const models::Wakeup& w = made->wakeup;
  EXPECT_EQ(w.at, "2026-11-14T09:00");
  EXPECT_EQ(w.repeat, models::Repeat::weekly);
  EXPECT_EQ(w.cadence, "workstream");
  EXPECT_EQ(w.map, "week-ahead");
  EXPECT_EQ(
      w.instruction,
      "Saturday's run: put the coming week together on the orientation board (Notes/orientation-board.md) as your "
      "charter and the week-ahead instructions say, with its questions as cards.");
  EXPECT_EQ(w.created_by, "week-ahead set-up");
  EXPECT_EQ(week_setup_text(*made), R"({"area_added":true,"workstream_made":true,"wakeup":)" + codec::to_json_text(w) +
                                        R"(,"wakeup_added":true})");
  EXPECT_TRUE(week_setup_text(*made).find(R"("wakeup":{"id":)") != std::string::npos);

  // Once made, the charter stands and the areas list is not read again.
  write(hearthly() / "areas.md", "# Areas\n## The week ahead\nruns: lurewell\n");
  auto again = set_up_week_ahead(vault(), Edition::Hearthly, minute_at("2026-11-14T09:00"));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(week_setup_text(*again), R"({"area_added":false,"workstream_made":false,"wakeup":)" +
                                         codec::to_json_text(w) + R"(,"wakeup_added":false})");
}

TEST_F(EditionSetup, TheWeekAheadAreaMustRunHere) {
  const std::pair<std::string, std::string> cases[] = {
      {"# Areas\n## The Week Ahead\nruns: lurewell\n",
       "`The Week Ahead` is in Notes/hearthly/areas.md but not run here: set its `runs: here` first."},
      {"# Areas\n## The week ahead\ntabs: a\n",
       "`The week ahead` is in Notes/hearthly/areas.md but not run here: set its `runs: here` first."},
  };
  for (const auto& [areas, why] : cases) {
    write(hearthly() / "areas.md", areas);
    auto refused = set_up_week_ahead(vault(), Edition::Hearthly, minute_at("2026-11-08T10:00"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), why);
    EXPECT_EQ(read(hearthly() / "areas.md"), areas);
    EXPECT_FALSE(fs::exists(hearthly() / "workstreams" / "week-ahead"));
  }
  // A list whose last line has no line end gets one before the new block; a
  // list that runs it here is kept as it is.
  write(hearthly() / "areas.md", "# Areas\n## Home\nruns: here");
  ASSERT_TRUE(set_up_week_ahead(vault(), Edition::Hearthly, minute_at("2026-11-08T10:00")));
  EXPECT_EQ(read(hearthly() / "areas.md"), "# Areas\n## Home\nruns: here\n\n## The week ahead\nruns: here\n");
  EXPECT_EQ(set_up_week_ahead(vault(), Edition::Tallyfern, minute_at("2026-11-08T10:00")).error().message(),
            "Tallyfern does not run workstreams.");
}

TEST_F(EditionSetup, AnAreaHandedToAnotherApplicationIsLeftAlone) {
  accept();
  answer_first_card("- Draft proposals and quotes\n");
  write(hearthly() / "areas.md", "# Areas\n## New work\nruns: lurewell\n");
  testing::LogCapture logs;
  run("2026-11-02T10:00");
  EXPECT_EQ(read(hearthly() / "areas.md"), "# Areas\n## New work\nruns: lurewell\n");
  EXPECT_FALSE(fs::exists(hearthly() / "workstreams" / "biz-proposals"));
  EXPECT_EQ(logs.count("Setting up `biz-proposals`: `New work` is handed to Lurewell, which runs its own work."), 1);
}

TEST(EditionSetupSteps, SetupCardAnsweredSince) {
  struct ZoneReset {
    ~ZoneReset() { tzset(); }  // after the environment is restored
  } reset;
  qm::testing::ScopedEnv env;
  env.set("TZ", "UTC");
  tzset();
  const LocalTime since{base::days_from_civil(2025, 3, 1), 12 * 3600};
  const auto card = [](std::string status, std::string at) {
    return "---\nstatus: " + status + "\nanswered_at: " + at + "\n---\nbody\n";
  };
  struct Case {
    std::string stem;
    std::string text;
    bool counts;
  };
  const Case cases[] = {
      {"setting-up-not-finished", card("answered", "2025-03-01T12:00:00Z"), true},
      {"setting-up-not-finished", card("answered", "'  2025-03-01 13:00:00+01:00 '"), true},  // trimmed; same moment
      {"setting-up-not-finished", card("answered", "2025-03-01t12:30:00.5Z"), true},
      {"setting-up-not-finished", card("answered", "2025-03-01T11:59:59Z"), false},
      {"setting-up-not-finished", card("Answered", "2025-03-01T12:00:00Z"), false},
      {"setting-up-not-finished", card("answered", "2025-03-01T12:00:00"), false},  // no offset
      {"setting-up-not-finished", "---\nstatus: answered\n---\n", false},
      {"another-card", card("answered", "2025-03-01T12:00:00Z"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(setup_card_answered_since({{c.stem, c.text}}, since), c.counts) << c.text;
  EXPECT_TRUE(setup_card_answered_since({{"another-card", card("answered", "2025-03-02T00:00:00Z")},
                                         {"setting-up-not-finished", card("answered", "2025-03-02T00:00:00Z")}},
                                        since));
}

}  // namespace
}  // namespace qm::services
