#include "base/fs_error.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;
using namespace fs_context;

TEST(FsError, ContextTexts) {
  const fs::path p = "/v/a b/x.md";
  const fs::path odd = "/v/it's \"q\"\\x.md";
  const std::pair<std::string, std::string> cases[] = {
      {create_notes_folder("Inbox"), "Failed to create Notes/Inbox"},
      {create_skill_folder("triage"), "Failed to create .claude/skills/triage/"},
      {write_skill_md("triage"), "Failed to write triage SKILL.md"},
      {write_skill_file("triage", "rules.md"), "Failed to write triage rules.md"},
      {failed_to_create(p), "Failed to create /v/a b/x.md"},
      {write(p), "write /v/a b/x.md"},
      {read_period_close_file(odd), R"(read period-close file "/v/it's \"q\"\\x.md")"},
      {parse_frontmatter(p), R"(parse frontmatter "/v/a b/x.md")"},
      {read_entity_file(odd), R"(Failed to read entity file: "/v/it's \"q\"\\x.md")"},
      {parse_entity_frontmatter(p), R"(Failed to parse YAML frontmatter in "/v/a b/x.md")"},
      {cannot_read(odd), "cannot read /v/it's \"q\"\\x.md"},
      {not_readable(p), "/v/a b/x.md is not readable"},
      {cannot_create(p), "cannot create /v/a b/x.md"},
      {cannot_write(p), "cannot write /v/a b/x.md"},
      {cannot_replace(p), "cannot replace /v/a b/x.md"},
      {cannot_open_refused_log("/proj"), "cannot open /proj/round-permissions-refused.jsonl"},
      {read_source_file(p), "Failed to read source file: /v/a b/x.md"},
      {read_directory(p), "Failed to read directory: /v/a b/x.md"},
      {create_output_dir(p), "Failed to create output dir: /v/a b/x.md"},
      {write_output(p), "Failed to write: /v/a b/x.md"},
      {read_fixture_manifest(p), "read fixture manifest /v/a b/x.md"},
      {parse_fixture_manifest(p), "parse fixture manifest /v/a b/x.md"},
      {read_fixture_image(p), "read fixture image /v/a b/x.md"},
      {does_not_exist(p), "/v/a b/x.md does not exist"},
      {failed_to_read("/v/\xFF.m4a"), "Failed to read /v/\uFFFD.m4a"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(FsError, WithContextKeepsTheCauseAndPassesSuccess) {
  qm::testing::TempDir tmp;
  const fs::path missing = tmp / "entity.md";
  int formatted = 0;
  auto failed = with_context(platform::read_file(missing), [&] {
    ++formatted;
    return read_entity_file(missing);
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(),
            "Failed to read entity file: " + quoted_path(missing) + ": No such file or directory (os error 2)");
  EXPECT_EQ(failed.error().cause()->os_error(), ENOENT);

  auto ok = with_context(platform::read_file(tmp.write("e.md", "text")), [&] {
    ++formatted;
    return std::string("unused");
  });
  EXPECT_EQ(ok.value(), "text");
  EXPECT_EQ(formatted, 1);
}

TEST(FsError, FullDiskIsToldByTheSystemsWords) {
  const std::string full = Error::from_errno(ENOSPC).display();
  const std::pair<std::string, bool> cases[] = {
      {R"(Vudu transcribe failed: {"error":{"message":"cannot store the upload: No space left on device"}})", true},
      {"Failed to extract video audio: ffmpeg extract failed: Error writing trailer: " + full, true},
      {"Failed to write to temporary file: " + Error::from_errno(EDQUOT).display(), true},
      {"Vudu transcribe failed: decoder crashed", false},
      {"Failed to write to temporary file: " + Error::from_errno(EACCES).display(), false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(names_full_disk(text), want) << text;
}

}  // namespace
}  // namespace qm::base
