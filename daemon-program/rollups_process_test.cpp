// Life rollups with the real daemon on a generated vault of two years of
// voice memos: the watcher makes a skeleton for every complete day, week,
// month and year with captures, the processor finishes them children first,
// and export-progress writes the timeline report of the same vault.
#include "daemon-program/daemon_process_fixture.h"

#include <csignal>
#include <regex>

#include "base/temp_leftovers.h"

#include "core-lib/workers/rollup_notes.h"

namespace daemon_process {
namespace {

namespace rollups = qm::workers::rollups;

class RollupsInTheDaemon : public OnboardedVault {
 protected:
  fs::path notes() const { return vault() / "Notes"; }
  fs::path voice() const { return vault() / "Registry" / "alice" / "voice"; }

  // The vault's settings with rollups on and every other feature off.
  void enable_rollups() const {
    qm::models::AppConfig config = onboarded_config(vault());
    config.features = qm::models::AppFeatures{};
    config.features->generate_rollups = true;
    std::ofstream(vault() / ".tallyfern" / "config.json", std::ios::trunc)
        << qm::codec::to_json_text(config, qm::json::Layout::pretty);
  }
  // The rollup notes under life/, relative to the notes folder, with their status.
  std::map<std::string, std::string> rollup_statuses() const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(notes() / "life", ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".md") continue;
      auto fm = rollups::rollup_frontmatter_of_text(slurp(it->path()));
      out[fs::relative(it->path(), notes()).string()] = fm ? fm->rollup_status : "<unreadable>";
    }
    return out;
  }
};

TEST_F(RollupsInTheDaemon, TwoYearsOfCapturesRollUpChildrenFirstAndExport) {
  enable_rollups();
  fs::create_directories(voice());
  // A memo every nine days through 2023 and 2024.
  std::set<std::string> expected;
  for (rollups::CivilDate d{2023, 1, 2}; d.year < 2025; d = qm::decisions::add_days(d, 9)) {
    std::ofstream(voice() / (qm::decisions::format_ymd(d) + "-090000.md")) << "---\nstatus: done\n---\n\nMemo.\n";
    for (auto period : {rollups::RollupPeriod::day_of(d), rollups::RollupPeriod::week_of(d),
                        rollups::RollupPeriod::month_of(d), rollups::RollupPeriod::year_of(d)}) {
      expected.insert(rollups::rollup_note_relative(period));
    }
  }

  std::vector<std::string> env = fast_;
  env.push_back("QM_ROLLUP_PROCESSOR_PERIOD_MS=5");
  start({}, std::nullopt, env);
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ASSERT_TRUE(eventually(
      [&] {
        const auto statuses = rollup_statuses();
        return statuses.size() == expected.size() &&
               std::all_of(statuses.begin(), statuses.end(), [](const auto& s) { return s.second == "done"; });
      },
      std::chrono::seconds(240)))
      << err(0);
  std::set<std::string> made;
  for (const auto& [rel, status] : rollup_statuses()) made.insert(rel);
  EXPECT_EQ(made, expected);

  // Finished in kind order, and no parent lacks a child.
  const std::string log = err(0);
  const std::regex processed("Successfully processed (daily|weekly|monthly|yearly)-rollup rollup");
  const std::map<std::string, int> rank = {{"daily", 0}, {"weekly", 1}, {"monthly", 2}, {"yearly", 3}};
  int last = 0;
  std::size_t count = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), processed); it != std::sregex_iterator(); ++it) {
    const int r = rank.at((*it)[1].str());
    EXPECT_GE(r, last) << (*it)[0].str();
    last = std::max(last, r);
    ++count;
  }
  EXPECT_EQ(count, expected.size());
  for (const std::string& rel : expected) {
    EXPECT_EQ(slurp(notes() / rel).find("available for this"), std::string::npos) << rel;
  }
  const std::string year = slurp(notes() / "life/years/2023.md");
  EXPECT_NE(year.find("- Months: 12\n"), std::string::npos) << year;

  // The report of the same vault, written beside it.
  const fs::path report = dir_ / "report.json";
  const pid_t exporter = start({}, std::nullopt, {}, true,
                               std::vector<std::string>{"export-progress", vault().string(), "-o", report.string()});
  ASSERT_EQ(wait_exit(exporter, std::chrono::seconds(120)), 0) << err(1);
  EXPECT_NE(err(1).find("Success! Exported to: " + report.string()), std::string::npos) << err(1);
  const std::string json = slurp(report);
  const std::size_t items = json.find("\n  \"items\""), stats = json.find("\n  \"stats\""),
                    total = json.find("\n  \"total_count\"");
  ASSERT_NE(total, std::string::npos) << json.substr(0, 200);
  EXPECT_LT(items, stats);
  EXPECT_LT(stats, total);
  EXPECT_EQ(json.back(), '}');
  const pid_t missing = start(
      {}, std::nullopt, {}, true,
      std::vector<std::string>{"export-progress", (dir_ / "nowhere").string(), "-o", (dir_ / "r2.json").string()});
  EXPECT_EQ(wait_exit(missing), 1);
  EXPECT_NE(err(2).find("Registry path not found: "), std::string::npos) << err(2);
  EXPECT_FALSE(fs::exists(dir_ / "r2.json"));
}

// A stop in the middle of the backlog: the writes still under way leave no
// temporary file in the vault, at whichever point the stop comes.
TEST_F(RollupsInTheDaemon, AStopDuringTheBacklogLeavesNoTemporaryFile) {
  enable_rollups();
  fs::create_directories(voice());
  for (rollups::CivilDate d{2019, 1, 2}; d.year < 2025; d = qm::decisions::add_days(d, 1))
    std::ofstream(voice() / (qm::decisions::format_ymd(d) + "-090000.md")) << "---\nstatus: done\n---\n\nMemo.\n";
  const auto leftovers = [&] {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(vault(), ec), end; !ec && it != end; it.increment(ec))
      if (qm::base::temp_file_writer(it->path().filename().string())) out.push_back(it->path().string());
    return out;
  };
  std::vector<std::string> env = fast_;
  env.push_back("QM_ROLLUP_PROCESSOR_PERIOD_MS=5");
  // Stopped as the first notes appear, then while they are processed.
  for (const std::size_t done : {std::size_t{0}, std::size_t{50}, std::size_t{400}}) {
    SCOPED_TRACE(done);
    const pid_t daemon = start({}, std::nullopt, env);
    const std::size_t i = started_.size() - 1;
    // A stop before the daemon has taken its signals in hand only ends a
    // program that has done nothing yet; the notes left from the run before
    // can meet the count at once.
    ASSERT_TRUE(eventually(
        [&] {
          if (!listening(i)) return false;
          const auto statuses = rollup_statuses();
          return !statuses.empty() &&
                 static_cast<std::size_t>(std::count_if(statuses.begin(), statuses.end(),
                                                        [](const auto& s) { return s.second == "done"; })) >= done;
        },
        std::chrono::seconds(240)))
        << err(i);
    ::kill(daemon, SIGTERM);
    EXPECT_EQ(wait_exit(daemon, std::chrono::seconds(60)), 0) << err(i);
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << err(i);
  }
}

}  // namespace
}  // namespace daemon_process
