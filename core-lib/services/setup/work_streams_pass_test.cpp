#include "core-lib/services/setup/work_streams_pass.h"

#include <set>

#include <gtest/gtest.h>

#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using base::Edition;

constexpr std::int64_t kNowUtc = 1'794'988'800;  // 2026-11-18T08:00:00Z
const std::string kCards = "Registry/ada/questions/";

// UTC is the local time here, so minutes are plain differences.
LocalTime local_of(std::int64_t utc) { return {utc / 86400, utc % 86400}; }

struct PassVault {
  qm::testing::TempDir dir;
  std::set<std::string> live;
  std::int64_t now = kNowUtc;

  PassVault() {
    qm::testing::accept_as_the_person(dir.path(), std::nullopt, "2026-11-01T08:00:00Z");
    dir.write("Notes/hearthly/what-i-help-with.md",
              "---\nrecord: what-i-help-with\nlist: business\noffered: []\n---\n# What I help with\n\n"
              "- [x] Keep each of my work streams moving\n");
    dir.write("Notes/hearthly/workstreams/biz-streams/CHARTER.md", "---\narea: your-work-streams\n---\n# Make\n");
  }
  void stream(const std::string& name, std::string_view next_steps) {
    dir.write("Notes/hearthly/workstreams/" + name + "/CHARTER.md",
              "---\narea: your-work-streams\n---\n# " + name + " stream?.\n");
    if (!next_steps.empty()) dir.write("Notes/hearthly/workstreams/" + name + "/next-steps.md", next_steps);
  }
  std::string at(std::int64_t minutes_before) const {
    return base::format_rfc3339(base::UtcTime{now - minutes_before * 60, 0});
  }
  std::vector<std::string> run(Edition edition = Edition::Hearthly, bool questions = true) {
    WorkStreamsPassHooks hooks;
    hooks.live_round = [this](std::string_view w) { return live.count(std::string(w)) > 0; };
    hooks.utc_now = [this] { return std::chrono::sys_seconds(std::chrono::seconds(now)); };
    hooks.to_local = local_of;
    std::optional<fs::path> folder;
    if (questions) folder = dir / kCards;
    return work_streams_pass(dir.path(), edition, folder, local_of(now), hooks);
  }
  std::vector<std::string> card_names() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir / kCards, ec), end; !ec && it != end; it.increment(ec)) {
      out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(WorkStreamsPass, NothingUnlessAcceptedHearthlyAndTicked) {
  {
    PassVault v;
    v.stream("rovu", "");
    EXPECT_TRUE(v.run(Edition::Tallyfern).empty());
    EXPECT_TRUE(v.card_names().empty());
  }
  const std::pair<const char*, const char*> breaks[] = {
      {".tallyfern/browser-handover.json", "{}"},
      {"Notes/hearthly/what-i-help-with.md",
       "---\nlist: personal\n---\n# What I help with\n\n- [x] Keep each of my work streams moving\n"},
      {"Notes/hearthly/what-i-help-with.md",
       "---\nlist: business\n---\n# What I help with\n\n- [ ] Keep each of my work streams moving\n"},
  };
  for (const auto& [file, text] : breaks) {
    PassVault v;
    v.stream("rovu", "");
    v.dir.write(file, text);
    EXPECT_TRUE(v.run().empty()) << file;
    EXPECT_TRUE(v.card_names().empty()) << file;
  }
}

TEST(WorkStreamsPass, TheMakingRoundStartsTwoMinutesAfterTheAnswerWhileThereAreNoStreams) {
  PassVault v;
  auto answered = [&](std::int64_t minutes) {
    v.dir.write(kCards + "work-streams.md", "---\nstatus: answered\nanswered_by: user\nanswered_at: " + v.at(minutes) +
                                                "\nanswer: Rovu and the site\n---\n# Question\n");
  };
  answered(0);
  EXPECT_TRUE(v.run().empty());
  answered(3);
  v.live.insert("biz-streams");
  EXPECT_TRUE(v.run().empty());
  v.live.clear();
  EXPECT_EQ(v.run(), std::vector<std::string>{"biz-streams"});
  const std::string card = qm::testing::TempDir::read(v.dir / (kCards + "work-streams.md"));
  EXPECT_NE(card.find("picked_up_at: \"2026-11-18T08:00:00Z\""), std::string::npos);
  EXPECT_TRUE(v.run().empty());  // picked up
  {
    // An edit of the card after the pass read it: the mark is made on the
    // edited card, and the round is not started a second time.
    answered(3);
    bool edited = false;
    WorkStreamsPassHooks hooks;
    hooks.live_round = [](std::string_view) { return false; };
    hooks.utc_now = [&] {
      if (!edited) {
        edited = true;
        v.dir.write(kCards + "work-streams.md", "---\nstatus: answered\nanswered_by: user\nanswered_at: " + v.at(3) +
                                                    "\nanswer: Rovu and the site, and the shop\n---\n# Question\n");
      }
      return std::chrono::sys_seconds(std::chrono::seconds(v.now));
    };
    hooks.to_local = local_of;
    EXPECT_EQ(work_streams_pass(v.dir.path(), Edition::Hearthly, v.dir / kCards, local_of(v.now), hooks),
              std::vector<std::string>{"biz-streams"});
    const std::string marked = qm::testing::TempDir::read(v.dir / (kCards + "work-streams.md"));
    EXPECT_NE(marked.find("and the shop"), std::string::npos) << marked;
    EXPECT_NE(marked.find("picked_up_at: "), std::string::npos) << marked;
    EXPECT_TRUE(v.run().empty());
  }
  {
    // A card that is a link is never written through.
    qm::testing::TempDir elsewhere;
    const std::string text =
        "---\nstatus: answered\nanswered_by: user\nanswered_at: " + v.at(3) + "\nanswer: Rovu\n---\n# Question\n";
    const fs::path linked = elsewhere.write("card.md", text);
    fs::remove(v.dir / (kCards + "work-streams.md"));
    fs::create_symlink(linked, v.dir / (kCards + "work-streams.md"));
    (void)v.run();
    EXPECT_EQ(qm::testing::TempDir::read(linked), text);
    fs::remove(v.dir / (kCards + "work-streams.md"));
  }
  answered(3);
  v.stream("rovu", "");
  const auto started = v.run();
  EXPECT_TRUE(std::find(started.begin(), started.end(), "biz-streams") == started.end());
}

TEST(WorkStreamsPass, IdleStreamsGetOneKeepWorkingCardAMinute) {
  PassVault v;
  v.stream("rovu",
           "---\nrecord: next-steps\npaused: false\n---\n# Rovu: next steps\n\n- [x] done\n- [ ] call the bank\n");
  v.stream("site", "");
  v.stream("paused", "---\npaused: TRUE\n---\n- [ ] x\n");
  v.stream("busy", "");
  v.dir.write(kCards + "other.md", "---\nstatus: open\nworkstream: busy\n---\n");
  EXPECT_TRUE(v.run().empty());
  EXPECT_EQ(v.card_names(), (std::vector<std::string>{"keep-working-rovu-202611180800.md",
                                                      "keep-working-site-202611180800.md", "other.md"}));
  const std::string rovu = qm::testing::TempDir::read(v.dir / (kCards + "keep-working-rovu-202611180800.md"));
  EXPECT_NE(rovu.find("question: \"Keep working on rovu stream?\"\n"), std::string::npos);
  EXPECT_NE(rovu.find("asked_at: 2026-11-18T08:00:00Z\n"), std::string::npos);
  EXPECT_NE(rovu.find("\nNext: call the bank. I take it from there"), std::string::npos);
  const std::string site = qm::testing::TempDir::read(v.dir / (kCards + "keep-working-site-202611180800.md"));
  EXPECT_NE(site.find("\nNo next steps written down yet."), std::string::npos);
  // A second pass in the same minute writes nothing more; no questions folder, no card.
  v.run();
  EXPECT_EQ(v.card_names().size(), 3u);
  v.now += 60;
  fs::remove(v.dir / (kCards + "keep-working-site-202611180800.md"));
  EXPECT_TRUE(v.run(Edition::Hearthly, false).empty());
  EXPECT_EQ(v.card_names().size(), 2u);
}

TEST(WorkStreamsPass, AnsweredKeepWorkingCardStartsItsStreamThenComesBackAfterTenMinutes) {
  PassVault v;
  v.stream("rovu", "");
  const std::string card = kCards + "keep-working-rovu-202611180700.md";
  auto answer = [&](std::int64_t minutes, std::string extra = "") {
    v.dir.write(card, "---\nstatus: answered\nasked_at: 2026-11-18T07:00:00Z\nanswered_by: user\nanswered_at: " +
                          v.at(minutes) + "\n" + extra + "---\n");
  };
  answer(1);
  EXPECT_TRUE(v.run().empty());
  EXPECT_EQ(v.card_names().size(), 1u);  // not yet, and no new card
  answer(2);
  EXPECT_EQ(v.run(), std::vector<std::string>{"rovu"});
  answer(5, "picked_up_at: \"x\"\n");
  EXPECT_TRUE(v.run().empty());
  EXPECT_EQ(v.card_names().size(), 1u);
  answer(10, "picked_up_at: \"x\"\n");
  v.live.insert("rovu");
  EXPECT_TRUE(v.run().empty());
  EXPECT_EQ(v.card_names().size(), 1u);
  v.live.clear();
  EXPECT_TRUE(v.run().empty());
  EXPECT_EQ(v.card_names().size(), 2u);
  // Not the person's answer: no round, a new card as soon as none is open.
  fs::remove(v.dir / (kCards + "keep-working-rovu-202611180800.md"));
  answer(3, "off_reasons: wrong\n");
  EXPECT_TRUE(v.run().empty());
  EXPECT_EQ(v.card_names().size(), 2u);
}

}  // namespace
}  // namespace qm::services
