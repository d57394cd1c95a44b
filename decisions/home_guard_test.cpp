#include "decisions/home_guard.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

const std::string kHome = "/d/users/bob";

TEST(HomeGuardForms, WindowsTextAndSlashes) {
  const std::pair<std::string, std::string> cases[] = {
      {"DIR %USERPROFILE%\\Documents /S", "dir ~/documents -s"},
      {"D:\\Users\\Bob", "/d/users/bob"},
      {"ls /etc", "ls -etc"},
      {"ls /home", "ls /home"},
      {"cd d:", "cd /d"},
      {"a:b", "a:b"},
      {"$homepath", "~path"},
      {"type \"C:\\x\" , e:", "type \"/c/x\" , /e"},
      {"ls /a1", "ls /a1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_windows_text(in), out) << in;
  EXPECT_EQ(trim_trailing_slashes(""), "/");
  EXPECT_EQ(trim_trailing_slashes("///"), "/");
  EXPECT_EQ(trim_trailing_slashes("/d/users/"), "/d/users");
  EXPECT_EQ(to_guard_path(true, "\\\\?\\C:\\Users\\Bob\\"), "/c/users/bob");
  EXPECT_EQ(to_guard_path(false, "/Home/X/"), "/Home/X");
  EXPECT_EQ(lexical_guard_path("/home/bob/code/../.."), "/home");
  EXPECT_EQ(lexical_guard_path("/../.."), "/");
  EXPECT_EQ(lexical_guard_path("/a/./b/"), "/a/b");
}

TEST(HomeGuardSearchRoot, HomeAboveAndTopFolders) {
  const std::vector<std::string> none;
  for (std::string_view root : {"/d/users/bob", "/d/users", "/", "/d/users/bob/documents"}) {
    EXPECT_TRUE(looks_through_home(kHome, none, root)) << root;
  }
  EXPECT_FALSE(looks_through_home(kHome, none, "/d/users/bob/code/app"));
  const std::vector<std::string> docs{"/d/users/bob/documents"};
  EXPECT_FALSE(looks_through_home(kHome, docs, "/d/users/bob/documents"));
  EXPECT_TRUE(looks_through_home(kHome, docs, "/d/users/bob"));
  const std::vector<std::string> home{kHome};
  EXPECT_FALSE(looks_through_home(kHome, home, "/d/users/bob/x"));
  EXPECT_TRUE(looks_through_home(kHome, home, "/d/users"));

  EXPECT_TRUE(search_root_looks_through_home(true, "~", "D:\\Users\\Bob", none));
  EXPECT_TRUE(search_root_looks_through_home(true, "%USERPROFILE%\\", "D:\\Users\\Bob", none));
  EXPECT_FALSE(search_root_looks_through_home(true, "src", "D:\\Users\\Bob", none));
  EXPECT_TRUE(search_root_looks_through_home(false, "/home/bob/code/../..", "/home/bob", none));
}

TEST(HomeGuardClosed, MentionsAndReach) {
  EXPECT_TRUE(mentions_path("type secrets", "secrets"));
  EXPECT_FALSE(mentions_path("type secrets.txt", "secrets"));
  EXPECT_TRUE(mentions_path("cat ~/.ssh/id", "~/.ssh"));
  EXPECT_TRUE(mentions_path("cat x~/.ssh", "~/.ssh"));
  EXPECT_FALSE(mentions_path("cat xsecrets", "secrets"));

  const std::vector<ClosedFolder> closed{{"/d/users/bob/documents", "why"}};
  EXPECT_TRUE(closed_folder_reached(true, "dir %userprofile%\\documents", kHome, kHome, closed));
  EXPECT_TRUE(closed_folder_reached(true, "type documents\\a.txt", kHome, kHome, closed));
  EXPECT_TRUE(closed_folder_reached(true, "echo hi", "/d/users/bob/documents/work", kHome, closed));
  EXPECT_FALSE(closed_folder_reached(true, "type documents\\a.txt", "/d/users/bob/code", kHome, closed));
  EXPECT_FALSE(closed_folder_for_file(true, "   ", kHome, kHome, closed));
  EXPECT_TRUE(closed_folder_for_file(true, "D:\\Users\\Bob\\Documents\\x.pdf", "", kHome, closed));

  const std::vector<ClosedFolder> ssh{{"/home/bob/.ssh", "keys"}};
  for (std::string_view text : {"cat ~/.ssh/id_rsa", "cat $HOME/.ssh/id_rsa", "cat ${HOME}/.ssh/x",
                                "cat /home/bob/.ssh/id_rsa", "grep -r key .ssh"}) {
    EXPECT_TRUE(closed_folder_reached(false, text, "/home/bob", "/home/bob", ssh)) << text;
  }
  EXPECT_EQ(closed_folder_deny_rules(true, closed),
            (std::vector<std::string>{"Read(//d/users/bob/documents/**)", "Edit(//d/users/bob/documents/**)"}));
  EXPECT_EQ(closed_folder_deny_rules(false, ssh).size(), 2u);
}

TEST(HomeGuardMaps, NamedPaths) {
  EXPECT_EQ(map_named_paths(true, "repo: ~/code/app/\nthe words (see /srv/data).", "D:\\Users\\Bob"),
            (std::vector<std::string>{"/d/users/bob/code/app", "/srv/data"}));
  EXPECT_TRUE(map_named_paths(false, "see //server/share and notes:/x", "/home/bob").empty());
  EXPECT_EQ(map_named_paths(false, "repo: /", "/home/bob"), std::vector<std::string>{"/"});
  EXPECT_EQ(map_named_paths(false, "repo: ~/\r\nrepo: '/srv/a'\n/srv/a ~/x", "/home/bob"),
            (std::vector<std::string>{"/home/bob", "/srv/a", "/home/bob/x"}));
}

TEST(HomeGuardMaps, RepoPathsOnly) {
  EXPECT_EQ(map_repo_paths(false, "repo: ~/code/app/\n  repo: `/srv/x`\nsee /srv/data and ~/y\nrepo: a/b\nrepo:\n",
                           "/home/bob"),
            (std::vector<std::string>{"/home/bob/code/app", "/srv/x"}));
}

struct SearchCase {
  std::string command;
  std::string cwd;
  std::optional<std::string> reason;
};

TEST(HomeSearchReason, WindowsRules) {
  const SearchCase cases[] = {
      {"ls", kHome, "`ls` in the home folder looks through it"},
      {"ls", "/d/users/bob/code/app", std::nullopt},
      {"dir %USERPROFILE%", kHome, "`dir ~` looks through the home folder"},
      {"Get-ChildItem -Path $HOME -Recurse", kHome, "`get-childitem ~` looks through the home folder"},
      {"cmd /c dir D:\\", kHome, "`dir /d/` looks through the home folder"},
      {"rg invoice .", kHome, "`rg .` looks through the home folder"},
      {"mdfind report", kHome, "`mdfind` searches the whole disk"},
      {"es.exe x", kHome, "`es` searches the whole disk"},
      {"rg invoice", kHome, "`rg` in the home folder looks through it"},
      {"rg invoice src", kHome, std::nullopt},
      {"rg -e invoice ~/documents", kHome, "`rg ~/documents` looks through the home folder"},
      {"rg --glob '*.md' invoice", kHome, "`rg` in the home folder looks through it"},
      {"grep invoice", kHome, std::nullopt},
      {"grep -rn invoice", kHome, "`grep` in the home folder looks through it"},
      {"find . -name '*.md'", kHome, "`find .` looks through the home folder"},
      {"find -L ~/code/app -name x", kHome, std::nullopt},
      {"cd ~/documents && ls", kHome, "`ls` in the home folder looks through it"},
      {"cd ~/code/app; ls", kHome, std::nullopt},
      {"FOO=1 ls ~", kHome, "`ls ~` looks through the home folder"},
      {"bash -c 'ls ~'", kHome, std::nullopt},
      {"echo $(ls ~)", kHome, std::nullopt},
      {"ls", "", "`ls` in the home folder looks through it"},
      {"cd ..; ls", kHome, "`ls` in the home folder looks through it"},
      {"findstr /s x", kHome, "`findstr` in the home folder looks through it"},
      {"", kHome, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(home_search_reason(true, c.command, c.cwd, "D:\\Users\\Bob", {}), c.reason) << c.command;
  }
}

TEST(HomeSearchReason, DotsResolveWhereTheyLand) {
  const std::string home = "/home/bob";
  const SearchCase cases[] = {
      {"cd ~/code/../.. && ls", home, "`ls` in the home folder looks through it"},
      {"ls ~/code/..", home, "`ls ~/code/..` looks through the home folder"},
      {"rg invoice ./notes", home, "`rg ./notes` looks through the home folder"},
      {"ls ..", "/home/bob/code", "`ls ..` looks through the home folder"},
      {"cd code/app/../..; ls", home, "`ls` in the home folder looks through it"},
      {"ls ./src/app", home, std::nullopt},
      {"cd /home/bob/vault/../vault/notes && ls", home, std::nullopt},
      {"grep -r ~/.ssh -e key", home, "`grep ~/.ssh` looks through the home folder"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(home_search_reason(false, c.command, c.cwd, home, {"/home/bob/vault"}), c.reason) << c.command;
  }
  EXPECT_EQ(command_name("/usr/bin/rg.exe"), "rg");
  EXPECT_EQ(command_name("exe"), "exe");
  EXPECT_EQ(command_name("x.com.exe"), "x.com");
  EXPECT_EQ(resolve_search_path(home, "docs", home), std::nullopt);
  EXPECT_EQ(resolve_search_path(home, "*", "/home/bob/x"), "/home/bob/x");
  EXPECT_EQ(resolve_search_path(home, "${HOME}/a/./b/*", home), "/home/bob/a/b");
}

TEST(SecretCommandReason, ToolsAndCredentialWords) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"security find-generic-password -s mail -w", "`security` is asked for a secret"},
      {"security list-keychains", std::nullopt},
      {"gh auth token", "`gh` is asked for a secret"},
      {"gcloud auth print-access-token", "`gcloud` is asked for a secret"},
      {"aws configure get region", "`aws` is asked for a secret"},
      {"op item list", "`op` is asked for a secret"},
      {"aws s3 ls", std::nullopt},
      {"gh pr list", std::nullopt},
      {"/usr/bin/security dump-keychain", "`security` is asked for a secret"},
      {"D:\\Tools\\gh.exe auth token", "`gh` is asked for a secret"},
      {"Get-StoredCredential -Target x", "`get-storedcredential` is asked for a secret"},
      {"cmdkey /list", "`cmdkey` is asked for a secret"},
      {"AWS_PROFILE=x aws sts get-session-token", "`aws` is asked for a secret"},
      {"echo aws get", std::nullopt},
      {"ls; gh auth token", "`gh` is asked for a secret"},
      {"cat ~/.aws/credentials", "`~/.aws/credentials` holds credentials"},
      {"node app.js --key=server.pem", "`server.pem` holds credentials"},
      {"ssh -i ~/.ssh/id_ed25519 host", "`~/.ssh/id_ed25519` holds credentials"},
      {"tool --config=.env", "`.env` holds credentials"},
      {"pass show x | cat .netrc", "`.netrc` holds credentials"},
      {"", std::nullopt},
  };
  for (const auto& [command, reason] : cases) EXPECT_EQ(secret_command_reason(true, command), reason) << command;
  EXPECT_EQ(secret_command_reason(false, "GH auth token"), "`gh` is asked for a secret");
  EXPECT_EQ(secret_command_reason(false, "gh   auth\ttoken"), "`gh` is asked for a secret");
}

TEST(SecretCommandReason, CredentialFileNames) {
  for (std::string_view yes : {"'Keys\\Prod.PEM'", ".env.local", "my-service-account-key.json",
                               "client_secret_123.apps.json", "id_rsa_backup", "/x/.git-credentials", "(token.json)"}) {
    EXPECT_TRUE(is_credential_file_name(yes)) << yes;
  }
  for (std::string_view no : {".envrc", "service-account.txt", "credentials.yaml", "keys/", "", "''"}) {
    EXPECT_FALSE(is_credential_file_name(no)) << no;
  }
}

}  // namespace
}  // namespace qm::decisions
