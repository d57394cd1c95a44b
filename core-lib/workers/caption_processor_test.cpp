#include "core-lib/workers/caption_processor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include <fmt/core.h>

#include "core-lib/integrations/ollama/testing/standin_server.h"
#include "core-lib/services/testing/identity_vault.h"
#include "core-lib/workers/gpu_caption_triage.h"
#include "base/content_hash.h"
#include "core/models/asset_frontmatter.h"
#include "platform/folders.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

namespace fs = std::filesystem;
using integrations::ollama::new_vlm_client;
using integrations::ollama::testing::StandinServer;

using qm::testing::TempDir;

class CaptionProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    photo_ = dir_.path() / "IMG 1.png";
    ASSERT_TRUE(integrations::ollama::testing::make_picture(photo_, "blue", 80, 60));
    note_ = dir_.path() / "photo.md";
    write_note("visual_status: pending\n");
  }
  void write_note(const std::string& extra) {
    std::ofstream(note_) << "---\nstatus: pending\naudio_status: not_applicable\nmedia_type: photo\norigin: camera\n"
                         << "source_file: " << photo_.string() << "\n"
                         << extra << "---\n# Photo Memory\n";
  }
  models::AssetFrontmatter front() { return *models::parse_asset_frontmatter(TempDir::read(note_)); }
  CaptionJob job(const StandinServer& server) {
    CaptionJob j;
    j.note = note_;
    j.model = "vision:1";
    j.client = new_vlm_client(false, server.url(), "");
    j.sources = services::VaultFence(std::vector<fs::path>{dir_.path()});
    return j;
  }

  qm::testing::TempDir dir_;
  fs::path photo_, note_;
};

TEST_F(CaptionProcessorTest, CaptionsThePictureAndWritesTheNote) {
  StandinServer server(R"({"models": ["vision:1"]})");
  auto done = process_visual_asset(job(server));
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(done->visual_status, "done");
  EXPECT_EQ(done->status, "done");
  const auto fm = front();
  EXPECT_EQ(fm.caption, "A picture of 80x60 pixels, mostly blue.");
  EXPECT_EQ(fm.caption_model, "vision:1");
  EXPECT_FALSE(fm.lock);
  EXPECT_TRUE(fm.captioned_at);
  EXPECT_TRUE(fm.source_file_xxhash);
  const std::string text = TempDir::read(note_);
  EXPECT_NE(text.find("---\n# Photo Memory\n\n![Photo](file://" + file_url(photo_).substr(7) +
                      ")\n\nA picture of 80x60 pixels, mostly blue."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("IMG%201.png"), std::string::npos);
  // A second run finds nothing to do.
  auto again = process_visual_asset(job(server));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Asset no longer pending");
}

// A note names its picture in plain text, so whoever writes a note could
// otherwise have any picture of the person's read, its facts taken and a
// description of it written into the vault: one outside the job's places,
// named or reached through a link, is refused before it is read.
TEST_F(CaptionProcessorTest, APictureOutsideTheJobsPlacesIsNeverRead) {
  qm::testing::TempDir outside;
  const fs::path hidden = outside.path() / "hidden.png";
  ASSERT_TRUE(integrations::ollama::testing::make_picture(hidden, "red", 40, 30));
  const fs::path link = dir_.path() / "inside-link.png";
  fs::create_symlink(hidden, link);
  for (const fs::path& named : {hidden, link, dir_.path() / ".." / outside.path().filename() / "hidden.png"}) {
    SCOPED_TRACE(named.string());
    photo_ = named;
    write_note("visual_status: pending\n");
    StandinServer server(R"({"models": ["vision:1"]})");
    auto r = process_visual_asset(job(server));
    ASSERT_FALSE(r);
    const auto fm = front();
    EXPECT_EQ(fm.visual_status, models::VisualStatus::failed);
    EXPECT_NE(fm.caption_error.value_or("").find("outside"), std::string::npos) << fm.caption_error.value_or("");
    EXPECT_FALSE(fm.caption);
    EXPECT_FALSE(fm.source_file_xxhash);
    for (const std::string& request : server.requests()) EXPECT_FALSE(request.starts_with("POST")) << request;
  }
}

// A converted picture (a video's frame, a HEIC turned into a JPEG) stands for
// its source: the note keeps the source file's hash, which the reconciler
// compares with the file's own, and the conversion lands in the user's
// private temporary folder, never at a fixed name of the shared one, where a
// link laid by someone else would have had the converter overwrite its target.
TEST_F(CaptionProcessorTest, ConvertedPicturesKeepTheSourceHashAndAPrivateTemporaryFile) {
  qm::testing::ScopedEnv env;
  const fs::path shared_temp = dir_.path() / "tmp";
  fs::create_directories(shared_temp);
  env.set("TMPDIR", shared_temp.string());
  const fs::path victim = dir_.path() / "victim.txt";
  for (const auto& [name, media_type, prefix] :
       {std::tuple{"clip.mp4", "video", "qm_frame_"}, std::tuple{"IMG 2.heic", "photo", "qm_heic_"}}) {
    SCOPED_TRACE(name);
    std::ofstream(victim) << "keep me";
    photo_ = dir_.path() / name;
    // A PNG under either name: the converter reads the content, not the extension.
    const fs::path png = dir_.path() / "source.png";
    ASSERT_TRUE(integrations::ollama::testing::make_picture(png, "red", 40, 30));
    fs::rename(png, photo_);
    const fs::path planted = shared_temp / (std::string(prefix) + photo_.stem().string() + ".jpg");
    fs::create_symlink(victim, planted);
    std::ofstream(note_) << "---\nstatus: pending\naudio_status: done\nvisual_status: pending\nmedia_type: "
                         << media_type << "\norigin: camera\nsource_file: " << photo_.string() << "\n---\n";
    StandinServer server(R"({"models": ["vision:1"]})");
    auto done = process_visual_asset(job(server));
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(front().source_file_xxhash, base::file_xxhash(photo_).value_or("none"));
    EXPECT_EQ(TempDir::read(victim), "keep me");
    fs::remove(planted);
    std::error_code ec;
    for (const auto& left : fs::directory_iterator(platform::user_temp_folder_path(), ec))
      EXPECT_FALSE(left.path().filename().string().starts_with(prefix)) << left.path();
  }
}

TEST_F(CaptionProcessorTest, FailuresLeaveTheNoteAsEachOutcomeSays) {
  {
    StandinServer server(R"({"models": ["other:1"]})");
    auto r = process_visual_asset(job(server));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Vision model 'vision:1' still downloading \u2014 will retry automatically");
    EXPECT_EQ(front().visual_status, models::VisualStatus::pending);
  }
  {
    StandinServer server(R"({"models": ["vision:1"], "generate": [{"status": 500, "body": "boom"}]})");
    auto r = process_visual_asset(job(server));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Ollama API error (HTTP 500 Internal Server Error): boom");
    const auto fm = front();
    EXPECT_EQ(fm.visual_status, models::VisualStatus::failed);
    EXPECT_EQ(fm.caption_error, "Failed to generate caption: Ollama API error (HTTP 500 Internal Server Error): boom");
    EXPECT_FALSE(fm.lock);
  }
  write_note("visual_status: pending\n");
  {
    // The server goes away between the model check and the request.
    StandinServer server(R"({"models": ["vision:1"], "generate": [{"die": true}]})");
    auto r = process_visual_asset(job(server));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Failed to send request to Ollama");
    const auto fm = front();
    EXPECT_EQ(fm.visual_status, models::VisualStatus::pending);
    EXPECT_EQ(fm.status, models::AssetStatus::pending);
    EXPECT_FALSE(fm.lock);
  }
  fs::remove(photo_);
  {
    StandinServer server(R"({"models": ["vision:1:latest"]})");
    auto j = job(server);
    j.model = "vision:1:latest";
    auto r = process_visual_asset(j);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("Failed to fetch image: Source file not found: "));
    const auto fm = front();
    EXPECT_EQ(fm.visual_status, models::VisualStatus::pending);
    EXPECT_EQ(fm.caption_fetch_attempts, 1u);
    EXPECT_TRUE(fm.caption_retry_after);
  }
}

// A frame that cannot be taken because the disk is full waits for space:
// the note is neither failed nor charged a fetch attempt.
TEST_F(CaptionProcessorTest, AFullDiskAtTheFrameLeavesTheNoteWaiting) {
  qm::testing::ScopedEnv env;
  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  {
    std::ofstream stub(bin / "ffmpeg");
    stub << "#!/bin/sh\necho 'av_interleaved_write_frame(): " << Error::from_errno(ENOSPC).message()
         << "' >&2\nexit 1\n";
  }
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  env.set("PATH", bin.string());
  std::ofstream(note_) << "---\nstatus: pending\naudio_status: done\nvisual_status: pending\nmedia_type: video\n"
                       << "origin: camera\nsource_file: " << photo_.string() << "\n---\n";
  StandinServer server(R"({"models": ["vision:1"]})");
  auto r = process_visual_asset(job(server));
  ASSERT_FALSE(r);
  EXPECT_EQ(caption_error_outcome(r.error().message()).kind, GpuJobOutcome::Kind::skipped) << r.error().message();
  const auto fm = front();
  EXPECT_EQ(fm.visual_status, models::VisualStatus::pending);
  EXPECT_FALSE(fm.caption_error);
  EXPECT_FALSE(fm.caption_fetch_attempts);
  EXPECT_FALSE(fm.lock);
}

TEST_F(CaptionProcessorTest, LiveLockOfAnotherProcessIsLeftAlone) {
  write_note(fmt::format(
      "visual_status: pending\nlock: \"{}:1:{}\"\n", "otherhost",
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
  StandinServer server(R"({"models": ["vision:1"]})");
  auto r = process_visual_asset(job(server));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Asset is locked");
}

// The scan of the photo folders (when the index cannot answer) offers no
// note whose file is a link leading out of the vault: its caption would be
// written where the link leads.
class CaptionScan : public qm::testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
  }
};

TEST_F(CaptionScan, NotesLinkedFromOutsideTheVaultAreNotOffered) {
  const fs::path photos = registry() / "alice" / "local" / base::machine_name() / "photos" / "2025" / "03";
  const std::string pending = "---\nstatus: pending\nvisual_status: pending\nmedia_type: photo\n---\n";
  fs::create_directories(photos);
  std::ofstream(photos / "plain.md") << pending;
  std::ofstream(vault() / "kept.md") << pending;
  fs::create_symlink(vault() / "kept.md", photos / "inside.md");
  std::ofstream(dir_ / "outside.md") << pending;
  fs::create_symlink(dir_ / "outside.md", photos / "outside.md");
  std::vector<fs::path> found = find_vlm_candidates(registry());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<fs::path>{photos / "inside.md", photos / "plain.md"}));
}

}  // namespace
}  // namespace qm::workers
