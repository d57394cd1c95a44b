#include "desktop-app/review/review_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "desktop-app/review/review_media.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

void write_review_fixture(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> review_srcs(const std::vector<ReviewMediaItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.src);
  return out;
}

TEST(ReviewFilesTest, PercentDecodingAndLinkKinds) {
  const struct {
    std::string in, out;
  } decodes[] = {{"%41%42", "AB"}, {"%zz", "%zz"},   {"a%4", "a%4"},
                 {"%+5", "%+5"},   {"a%20b", "a b"}, {"%FF", "\xEF\xBF\xBD"}};
  for (const auto& c : decodes) EXPECT_EQ(review_percent_decode(c.in), c.out) << c.in;

  EXPECT_EQ(media_type_for_link("Clip.MP4?x=1"), "video/mp4");
  EXPECT_EQ(media_type_for_link("a\\b.m4a"), "audio/mp4");
  EXPECT_EQ(media_type_for_link("song.wav#t=3"), "audio/wav");
  EXPECT_FALSE(media_type_for_link("photo.png"));
  EXPECT_FALSE(media_type_for_link("noext"));
  for (std::string_view link : {"", "//host/a.mp4", "#a.mp4", "https://x/a.mp4", "c:a.mp4", "a+b-c.d:x"}) {
    EXPECT_FALSE(is_relative_link(link)) << link;
  }
  for (std::string_view link : {"a.mp4", "sub/a.mp4", "../a.mp4", "1a:b.mp4", "a b:c.mp4"}) {
    EXPECT_TRUE(is_relative_link(link)) << link;
  }
}

TEST(ReviewFilesTest, MediaReferencesInDocumentOrderEachOnce) {
  const std::string text =
      "intro <VIDEO controls SRC=\"Films/a.mp4\"></VIDEO>\n"
      "![film](Films/a.mp4)\n"
      "![[clip one.mp3|300]]\n"
      "![x](<my film.mov>)\n"
      "![x](<broken\nline.mp4>)\n"
      "<video src = \"spaced.mp4\"><videos src=\"named.mp4\"><audio src=bare.mp3>\n"
      "![up](../out.mp4) ![abs](/etc/a.mp4) ![s](https://x/a.mp4) ![h](#a.mp4) ![p](pic.png)\n"
      "<source data-src=\"x.mp4\" src='q.m4a'>";
  EXPECT_EQ(review_media_references(text), (std::vector<std::string>{"Films/a.mp4", "clip one.mp3", "my film.mov",
                                                                     "../out.mp4", "/etc/a.mp4", "q.m4a"}));
}

TEST(ReviewFilesTest, MediaItemsOnlyForFilesInsideTheDocumentsFolder) {
  fakes::ChosenVault vault;
  const fs::path drafts = vault.root() / "Drafts";
  write_review_fixture(drafts / "talk-chat.mp4", "film");
  write_review_fixture(drafts / "talk.jpg", "jpeg");
  write_review_fixture(drafts / "my clip.mp3", "sound");
  write_review_fixture(drafts / "my clip.jpg", "jpeg");
  write_review_fixture(drafts / "both-chat.mp4", "film");
  write_review_fixture(drafts / "both.jpg", "jpeg");
  write_review_fixture(drafts / "both-chat.png", "png");
  write_review_fixture(vault.root() / "outside.mp4", "film");
  write_review_fixture(vault.tmp().path() / "elsewhere" / "far.mp4", "film");
  fs::create_directory_symlink(vault.tmp().path() / "elsewhere", drafts / "link");
  fs::create_directory(drafts / "dir.mp4");

  const std::string text =
      "![](talk-chat.mp4) ![](my%20clip.mp3) ![](both-chat.mp4) ![](../outside.mp4) ![](link/far.mp4)"
      " ![](dir.mp4) ![](missing.mp4) ![](talk-chat.mp4?x=1) ![](%2E%2E/outside.mp4) ![](a%5Cb.mp4)";
  const auto items = review_media_items((drafts / "draft.md").string(), text);
  ASSERT_EQ(review_srcs(items), (std::vector<std::string>{"talk-chat.mp4", "my%20clip.mp3", "both-chat.mp4"}));

  const auto& film = items[0];
  EXPECT_FALSE(film.audio);
  EXPECT_EQ(film.poster, "data:image/jpeg;base64,anBlZw==");
  EXPECT_TRUE(film.token.ends_with("-talk-chat.mp4"));
  const auto& clip = items[1];
  EXPECT_TRUE(clip.audio);
  EXPECT_FALSE(clip.poster);
  EXPECT_TRUE(clip.token.ends_with("-my_clip.mp3"));
  EXPECT_EQ(items[2].poster, "data:image/png;base64,cG5n");

  // The token serves the file it names.
  const MediaAnswer served = serve_review_media({clip.token, std::nullopt});
  EXPECT_EQ(served.status, 200u);
  EXPECT_EQ(served.body, "sound");
}

TEST(ReviewFilesTest, PicturesAreInlinedOnlyFromInsideTheVault) {
  fakes::ChosenVault vault;
  const fs::path drafts = vault.root() / "Drafts";
  write_review_fixture(drafts / "a b.png", "png!");
  write_review_fixture(drafts / "PHOTO.JPEG", "jpeg");
  write_review_fixture(drafts / "photo.tiff", "tiff");
  write_review_fixture(vault.tmp().path() / "secret.png", "secret");
  write_review_fixture(drafts / "big.png", "");
  fs::resize_file(drafts / "big.png", kReviewPictureLimit + 1);
  fs::create_symlink(vault.tmp().path() / "secret.png", drafts / "linked.png");

  EXPECT_EQ(image_data_url(drafts, "a%20b.png"), "data:image/png;base64,cG5nIQ==");
  EXPECT_EQ(image_data_url(drafts, "file://" + (drafts / "a%20b.png").string()), "data:image/png;base64,cG5nIQ==");
  EXPECT_EQ(image_data_url(drafts, "PHOTO.JPEG"), "data:image/jpeg;base64,anBlZw==");
  for (const std::string& link :
       {std::string("photo.tiff"), std::string("big.png"), std::string("missing.png"), std::string("../../secret.png"),
        (vault.tmp().path() / "secret.png").string(), std::string("linked.png"), std::string("/etc/passwd")}) {
    EXPECT_FALSE(image_data_url(drafts, link)) << link;
  }
}

TEST(ReviewFilesTest, LinksResolveBesideTheDraftThenInCampaigns) {
  fakes::ChosenVault vault;
  const fs::path maps = vault.root() / "Maps";
  write_review_fixture(maps / "north" / "here.md", "x");
  write_review_fixture(maps / "campaigns" / "next one.md", "x");
  write_review_fixture(maps / "north" / "beside.md", "x");
  const std::string current = (maps / "north" / "now.md").string();
  EXPECT_EQ(review_link(current, "next%20one.md#part"), (maps / "campaigns" / "next one.md").string());
  EXPECT_EQ(review_link(current, "beside.md"), (maps / "north" / "beside.md").string());
  EXPECT_EQ(review_link(current, "gone.md"), (maps / "north" / "gone.md").string());
  EXPECT_EQ(review_link(current, "D:/Drafts/x.md"), "D:/Drafts/x.md");
  EXPECT_EQ(review_link(current, "/abs/x.md"), "/abs/x.md");
}

// What the person types in the review field is a path in the vault, whatever
// folder the program runs in; it reaches out of the vault no more than an
// absolute path does, and the failures name it as typed.
TEST(ReviewFilesTest, APathRelativeToTheVaultIsTheVaultsFile) {
  fakes::ChosenVault vault;
  write_review_fixture(vault.root() / "Notes" / "drafts" / "real.md", "# real");
  write_review_fixture(vault.root() / "Notes" / "drafts" / "pic.png", "png");
  write_review_fixture(vault.tmp().path() / "outside.md", "secret");
  ASSERT_NE(fs::current_path(), vault.root());

  const auto page = review_render("Notes/drafts/real.md");
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->text, "# real");
  EXPECT_EQ(review_folder_of("Notes/drafts/real.md"), vault.root() / "Notes" / "drafts");
  EXPECT_EQ(review_link("Notes/drafts/real.md", "pic.png"), (vault.root() / "Notes" / "drafts" / "pic.png").string());
  EXPECT_EQ(review_draft_file("/abs/a.md"), fs::path("/abs/a.md"));

  EXPECT_EQ(review_render("Notes/drafts/gone.md").error().display(), "Notes/drafts/gone.md does not exist");
  const auto out = review_render("../outside.md");
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().display().find("outside the vault"), std::string::npos) << out.error().display();
}

TEST(ReviewFilesTest, RenderGivesTheDraftWithItsStamp) {
  fakes::ChosenVault vault;
  const fs::path draft = vault.root() / "Drafts" / "d.md";
  write_review_fixture(draft, "# hi");
  const auto page = review_render(draft.string());
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->kind, "md");
  EXPECT_EQ(page->text, "# hi");
  EXPECT_TRUE(page->steer);
  const auto stamp = page->stamp;
  EXPECT_EQ(review_render(draft.string())->stamp, stamp);
  fs::last_write_time(draft, fs::last_write_time(draft) + std::chrono::seconds(5));
  EXPECT_EQ(review_render(draft.string())->stamp, stamp + 5000);

  write_review_fixture(vault.root() / "Drafts" / "bad.html", "\xff\xfe");
  write_review_fixture(vault.root() / "Drafts" / "UP.MD", "x");
  write_review_fixture(vault.tmp().path() / "outside.md", "secret");
  const std::string bad = (vault.root() / "Drafts" / "bad.html").string();
  const std::string up = (vault.root() / "Drafts" / "UP.MD").string();
  const std::string gone = (vault.root() / "Drafts" / "gone.md").string();
  EXPECT_EQ(review_render(up).error().display(), up + " is not a Markdown file");
  EXPECT_EQ(review_render("/etc/passwd").error().display(), "/etc/passwd is not a Markdown file");
  EXPECT_EQ(review_render(gone).error().display(), gone + " does not exist");
  EXPECT_TRUE(review_render(bad).error().display().starts_with("cannot read " + bad + ": "))
      << review_render(bad).error().display();
  const auto outside = review_render((vault.tmp().path() / "outside.md").string());
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().display().find("outside"), std::string::npos) << outside.error().display();

  // A pipe in a draft's place is refused at once, and a draft over the
  // limit is refused rather than handed whole to the page.
  const fs::path pipe = vault.root() / "Drafts" / "pipe.md";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(review_render(pipe.string()).error().display(), "cannot read " + pipe.string() + ": not a regular file");
  const fs::path huge = vault.root() / "Drafts" / "huge.md";
  write_review_fixture(huge, "# big\n");
  fs::resize_file(huge, kReviewDraftLimit + 1);
  EXPECT_EQ(review_render(huge.string()).error().display(), "cannot read " + huge.string() + ": file too large");
}

// The replies as the page receives them, against the captured corpus: a
// draft and a page, a refusal, and the media of a draft (each token written
// as its file's name: its number is the process's own).
TEST(ReviewFilesTest, RepliesAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  fakes::ChosenVault vault;
  const fs::path drafts = vault.root() / "Drafts";
  const auto stamped = [](const fs::path& file, std::string_view bytes) {
    write_review_fixture(file, bytes);
    fs::last_write_time(
        file, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1740787200}}));
  };
  stamped(drafts / "d.md", "# hi\n\n![](clip.mp3) ![](film.mp4)");
  stamped(drafts / "p.html", "<p>page</p>");
  write_review_fixture(drafts / "clip.mp3", "sound");
  write_review_fixture(drafts / "film.mp4", "film");
  write_review_fixture(drafts / "film.jpg", "jpeg");
  const auto page = [](qm::Result<ReviewPage> reply) -> qm::Result<json::Value> {
    if (!reply) return qm::fail(reply.error());
    return codec::to_json_value(*reply);
  };
  corpus.add("draft", page(review_render((drafts / "d.md").string())));
  corpus.add("page", page(review_render((drafts / "p.html").string())));
  corpus.add("not markdown", page(review_render("/etc/passwd")));
  corpus.add("no media", codec::to_json_value(review_media_items((drafts / "d.md").string(), "no media")));
  const auto items = review_media_items((drafts / "d.md").string(), "![](clip.mp3) ![](film.mp4)");
  std::string text = codec::to_json_text(items);
  for (const ReviewMediaItem& item : items) {
    for (std::size_t at = text.find(item.token); at != std::string::npos; at = text.find(item.token))
      text.replace(at, item.token.size(), "<token of " + item.src + ">");
  }
  corpus.add_text("media", text);
  corpus.replace(vault.root().string(), "<vault>");
  corpus.expect_captured("review");
}

}  // namespace
}  // namespace qm::desktop
