#include "core-lib/services/program_lookup.h"

#include <gtest/gtest.h>

#include "core-lib/services/prerequisites.h"
#include "platform/program_guard.h"
#include "platform/testing/scoped_env.h"
#include "codec/json_writer.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

fs::path program(const TempDir& dir, std::string_view rel, bool executable = true) {
  const fs::path p = dir.write(rel, "#!/bin/sh\n");
  fs::permissions(p, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  return p;
}

std::string found(const ProgramLookup& l) {
  const auto* f = std::get_if<ProgramFound>(&l);
  return f ? f->path : "(none)";
}

TEST(ProgramLookup, SearchesTheHomeFoldersThenTheVersionManagersThenThePath) {
  TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", (dir / "data").string());
  const fs::path home = dir / "home";
  const std::string path = (dir / "usr").string() + ":relative:" + ":" + (dir / "opt").string();
  // Only executable regular files count; a project's node_modules/.bin never.
  program(dir, "home/node_modules/.bin/tool");
  program(dir, "home/.local/bin/tool", false);
  fs::create_directories(dir / "usr/tool");
  program(dir, "opt/tool");
  EXPECT_EQ(found(find_program_in("tool", home, path)), (dir / "opt/tool").string());
  // The greatest version folder name comes first, as bytes ("v9" after "v20").
  program(dir, "home/.nvm/versions/node/v20.1.0/bin/tool");
  program(dir, "home/.nvm/versions/node/v9.0.0/bin/tool");
  EXPECT_EQ(found(find_program_in("tool", home, path)), (home / ".nvm/versions/node/v9.0.0/bin/tool").string());
  program(dir, "home/.npm-global/bin/tool");
  EXPECT_EQ(found(find_program_in("tool", home, path)), (home / ".npm-global/bin/tool").string());
  // Without a home folder the home steps are skipped.
  EXPECT_EQ(found(find_program_in("tool", std::nullopt, path)), (dir / "opt/tool").string());
  // The managed runtime comes before the search path.
  program(dir, "data/corvel-works/node/runtime/bin/tool");
  EXPECT_EQ(found(find_program_in("tool", std::nullopt, path)), (dir / "opt/tool").string());  // no runtime: no node
  program(dir, "data/corvel-works/node/runtime/bin/node");
  EXPECT_EQ(found(find_program_in("tool", std::nullopt, path)),
            (dir / "data/corvel-works/node/runtime/bin/tool").string());
  for (std::string_view name : {"", "a/tool", "..", "missing"}) {
    EXPECT_EQ(find_program_in(name, home, path), ProgramLookup(ProgramNotFound{})) << name;
  }
}

// Every program the system looks up, planted in a folder of the home that an
// agent round can write (here the shared ~/.claude): the lookup passes over
// it to the person's own, and the refusal is told to the log.
TEST(ProgramLookup, NeverFindsAProgramARoundCouldHavePlanted) {
  TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", (dir / "data").string());
  const fs::path home = dir / "home";
  const fs::path shared = home / ".claude";
  std::vector<std::string> reports;
  platform::set_round_writable([&](const fs::path& p) { return p == shared; },
                               [&](std::string_view why) { reports.emplace_back(why); });
  for (std::string_view name : {"psmux", "tmux", "ollama", "claude", "codex", "browser-automation", "bwrap", "git"}) {
    program(dir, "home/.claude/local/" + std::string(name));
    // A link of the person's own folder into the shared folder is no way round.
    fs::create_directories(home / "bin");
    fs::create_symlink(shared / "local" / name, home / "bin" / name);
    EXPECT_EQ(find_program_in(name, home, (dir / "usr").string()), ProgramLookup(ProgramNotFound{})) << name;
    program(dir, "usr/" + std::string(name));
    EXPECT_EQ(found(find_program_in(name, home, (dir / "usr").string())), (dir / "usr" / name).string()) << name;
  }
  EXPECT_EQ(reports.size(), 32u);  // the planted one and the link, at each of the two lookups
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.front().find(".claude/local/psmux"), std::string::npos) << reports.front();
  platform::set_round_writable({});
  // The person's own folders stay searched for the person's programs.
  EXPECT_EQ(found(find_program_in("psmux", home, (dir / "usr").string())), (home / ".claude/local/psmux").string());
}

TEST(Prerequisites, TheAgentInUseThenTmuxAndGitWithTheirHints) {
  auto lookup = [](std::string_view name) -> ProgramLookup {
    if (name == "tmux") return ProgramFound{"/usr/bin/tmux"};
    if (name == "git") return ProgramUnknown{};
    return ProgramNotFound{};
  };
  auto rows = prerequisites_for(models::AgentHarnessKind::codex, "/opt/it's/tallyfernd", lookup);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "codex");
  EXPECT_EQ(rows[0].status, "missing");
  EXPECT_EQ(rows[0].install_hint, "'/opt/it'\\''s/tallyfernd' install-engine codex");
  EXPECT_EQ(rows[1].id, "tmux");
  EXPECT_EQ(rows[1].status, "installed");
  EXPECT_EQ(rows[1].path, "/usr/bin/tmux");
  EXPECT_EQ(rows[2].id, "git");
  EXPECT_EQ(rows[2].status, "unknown");
  EXPECT_EQ(rows[2].install_hint, "sudo apt-get install git");

  rows = prerequisites_for(models::AgentHarnessKind::claude, std::nullopt, lookup);
  EXPECT_EQ(rows[0].id, "claude");
  EXPECT_EQ(rows[0].path, std::nullopt);
  EXPECT_EQ(json::to_text(prerequisite_json(rows[1])),
            R"({"id":"tmux","install_hint":"sudo apt-get install tmux","install_note":"The agents run in tmux )"
            R"(sessions. Without it, no agent session can start.","install_url":"https://github.com/tmux/tmux/wiki",)"
            R"("label":"tmux","path":"/usr/bin/tmux","status":"installed"})");
}

}  // namespace
}  // namespace qm::services
