#include "core-lib/services/migrations/identity_keys.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::migrations {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kKeys = "identity: ada\nregistry_source: cloud\nregistry_provider: icloud\n";

TEST(SetIdentityFrontmatter, SetsTheThreeKeysAndDropsTheAccount) {
  struct Case {
    std::string in, out;
  };
  const std::string complete = "---\ntitle: x\n" + std::string(kKeys) + "---\nbody\n";
  const Case cases[] = {
      // Already complete: unchanged, byte for byte.
      {complete, complete},
      // A blank line after the opening line goes.
      {"---\n\ntitle: x\n" + std::string(kKeys) + "---\nbody\n", complete},
      // The replacement takes the first line's place; later copies and account_id go.
      {"---\ntitle: x\naccount_id: 3fa9\nidentity: bob\nidentity : eve\nregistry_source: local\n---\nbody\n",
       "---\ntitle: x\nidentity: ada\nregistry_source: cloud\nregistry_provider: icloud\n---\nbody\n"},
      // Indented keys are replaced without indentation; list items and longer keys stay.
      {"---\nmeta:\n  identity: bob\n  account_id: 1\nlist:\n- identity: bob\nidentity_id: z\n---\n",
       "---\nmeta:\nidentity: ada\nlist:\n- identity: bob\nidentity_id: z\nregistry_source: cloud\n"
       "registry_provider: icloud\n---\n"},
      // An empty front matter.
      {"---\n---\nbody", "---\n" + std::string(kKeys) + "---\nbody"},
      // Closing lines of four dashes or with trailing spaces; CRLF front matter, body kept.
      {"---\r\ntitle: x\r\n----\r\nbody\r\n", "---\ntitle: x\n" + std::string(kKeys) + "---\nbody\r\n"},
      {"---\ntitle: x\n---   \nbody", "---\ntitle: x\n" + std::string(kKeys) + "---\nbody"},
      // No line end after the closing line.
      {"---\ntitle: x\n---", "---\ntitle: x\n" + std::string(kKeys) + "---"},
      // The closing line keeps its line end, and a blank line after it stays.
      {"---\ntitle: x\n---\n", "---\ntitle: x\n" + std::string(kKeys) + "---\n"},
      {"---\ntitle: x\n---\n\nbody\n", "---\ntitle: x\n" + std::string(kKeys) + "---\n\nbody\n"},
      // No front matter, or no closing line (a dash line after a space does not close).
      {"just text\n", "just text\n"},
      {"---\ntitle: x\n ---\nbody\n", "---\ntitle: x\n ---\nbody\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(set_identity_frontmatter(c.in, "ada"), c.out) << c.in;
}

TEST(RewriteIdentityInFolder, WritesOnlyNotesThatChange) {
  qm::testing::TempDir dir;
  const std::string complete = "---\n" + std::string(kKeys) + "---\n";
  auto kept = dir.write("photos/2024/a.md", complete);
  auto changed = dir.write("photos/b.md", "---\ntitle: b\n---\n");
  auto binary = dir.write("photos/c.md", std::string("\xff\xfe---", 5));
  fs::last_write_time(kept, fs::file_time_type::clock::now() - std::chrono::hours(24));
  const auto before = fs::last_write_time(kept);
  rewrite_identity_in_folder(dir / "photos", "ada");
  EXPECT_EQ(fs::last_write_time(kept), before);
  EXPECT_EQ(qm::testing::TempDir::read(changed), "---\ntitle: b\n" + std::string(kKeys) + "---\n");
  EXPECT_EQ(qm::testing::TempDir::read(binary), std::string("\xff\xfe---", 5));
}

}  // namespace
}  // namespace qm::migrations
