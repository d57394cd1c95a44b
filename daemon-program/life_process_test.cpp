// The life story of a real daemon over a generated vault of four years:
// photos with people and places, voice memos. Each life route answers from
// the index the daemon built, and the life map is synced and drawn.
#include <gtest/gtest.h>

#include "daemon_process_fixture.h"
#include "platform/child_process.h"

namespace daemon_process {
namespace {

class LifeStory : public OnboardedVault {
 protected:
  void SetUp() override {
    OnboardedVault::SetUp();
    write_config(true);
    const char* places[] = {"Uppsala", "Uppsala", "Lisbon", "Lisbon"};
    int n = 0;
    for (int year = 2021; year <= 2024; ++year) {
      for (int month = 1; month <= 12; month += 2) {
        const std::string day = fmt::format("{}-{:02}-{:02}", year, month, 5 + month);
        const fs::path note = photos() / std::to_string(year) / fmt::format("p{}.md", ++n);
        fs::create_directories(note.parent_path());
        std::ofstream(note) << "---\nstatus: done\nphoto_uuid: U" << n << "\ncaptured_at: " << day
                            << "T10:00:00Z\npeople: [Ann Lee, Bo]\nlocality: " << places[year - 2021] << "\n---\n\n";
        const fs::path memo = vault() / "Registry/alice/voice" / std::to_string(year) / fmt::format("v{}.md", n);
        fs::create_directories(memo.parent_path());
        std::ofstream(memo) << "---\nstatus: done\ncaptured_at: " << day << "T18:00:00Z\ntitle: Evening " << n
                            << "\n---\n\nWe walked by the river.\n";
      }
    }
    items_ = 2 * n;
  }
  qm::http::ClientReply request(std::uint16_t port, const std::string& target, const std::string& method = "GET") {
    auto r = qm::http::loopback_request(port, qm::http::ClientRequest{method, target, {}, std::nullopt}, 60s);
    EXPECT_TRUE(r) << target << ": " << (r ? "" : r.error().display());
    return r ? *r : qm::http::ClientReply{};
  }
  int items_ = 0;
};

TEST_F(LifeStory, EachLifeRouteAnswersFromTheIndex) {
  start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(0) && has(0, fmt::format("Indexed {} items", items_)); })) << err(0);
  const auto port = static_cast<std::uint16_t>(std::stoi(slurp(*port_file())));

  const auto pieces = request(port, "/life/pieces?period=2023-05");
  EXPECT_EQ(pieces.status, 200u) << pieces.body;
  EXPECT_NE(pieces.body.find(R"("slug":"2023-05")"), std::string::npos) << pieces.body;

  const auto timeline = request(port, "/life/month-timeline?month=2023-05");
  EXPECT_EQ(timeline.status, 200u);
  EXPECT_NE(timeline.body.find(R"("date":"2023-05-10")"), std::string::npos) << timeline.body;
  EXPECT_NE(timeline.body.find(R"("photos":1)"), std::string::npos) << timeline.body;

  const auto eras = request(port, "/life/era-candidates");
  EXPECT_EQ(eras.status, 200u);
  // Six photos a year are too few to call a year a chapter of its own.
  EXPECT_TRUE(eras.body.starts_with("[") || eras.body.starts_with("{")) << eras.body;

  for (const char* route : {"/life/months", "/life/years", "/life/people", "/home/narrative"}) {
    EXPECT_EQ(request(port, route).status, 200u) << route;
  }
  const auto sync = request(port, "/life/map/sync", "POST");
  EXPECT_EQ(sync.status, 200u);
  EXPECT_TRUE(sync.body.starts_with(R"({"ok":true,"written":)")) << sync.body;
  const auto view = request(port, "/life/map/view");
  EXPECT_NE(view.body.find(R"("svg":"<svg)"), std::string::npos) << view.body;
}

// A photo deleted from the library leaves the life story when the daemon
// starts: its month note shows another photo of the same moment instead.
TEST_F(LifeStory, ADeletedPhotoIsSwappedOutOfTheStory) {
  const fs::path day = photos() / "2023";
  std::ofstream(day / "gone.md") << "---\nstatus: done\nvisual_status: failed\ncaption_error: Deleted from Photos\n"
                                    "photo_uuid: GONE\ncaptured_at: 2023-05-10T12:00:00Z\n---\n\n";
  std::ofstream(day / "near.md") << "---\nstatus: done\nvisual_status: done\ncaption: Boats by the quay\n"
                                    "photo_uuid: NEAR\ncaptured_at: 2023-05-10T12:20:00Z\n---\n\n";
  const fs::path month = vault() / "Notes" / "life" / "months" / "2023" / "05.md";
  fs::create_directories(month.parent_path());
  std::ofstream(month) << "---\nphotos:\n- GONE\n---\nA spring walk.\n\n![the river](photo:GONE)\n";
  // Only committed notes are changed: the swap never overwrites work in progress.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"init", "-q"},
        {"add", "-A"},
        {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "start"}}) {
    qm::platform::SpawnOptions o;
    o.program = "git";
    o.args = {"-C", vault().string()};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = {{"LC_ALL", "C"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}};
    o.out = o.err = qm::platform::Stdio::pipe;
    auto run = qm::platform::run_captured(o, std::chrono::seconds(120));
    ASSERT_TRUE(run && run->status.success()) << (run ? run->err : run.error().display());
  }

  start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return slurp(month).find("photo:NEAR") != std::string::npos; }, 120s))
      << slurp(month) << err(0);
  EXPECT_EQ(slurp(month), "---\nphotos:\n- NEAR\n---\nA spring walk.\n\n![the river](photo:NEAR)\n");
  // The line is logged once the note is written, so it may come a moment later.
  EXPECT_TRUE(eventually([&] {
    return has(0, "photo GONE was deleted from Photos; NEAR of the same moment takes its place");
  })) << err(0);
}

}  // namespace
}  // namespace daemon_process
