#include "decisions/permission_card.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"

namespace qm::decisions {
namespace {

RefusedRequest request(std::string tool, std::string_view input) {
  return RefusedRequest{std::move(tool), *json::parse(input), {}};
}

TEST(RuleForRequest, BuildsOneNarrowRule) {
  const std::tuple<std::string, std::string_view, std::optional<std::string>> cases[] = {
      {"Bash", R"({"command": "git status"})", "Bash(git status)"},
      // A prefix rule that is no harmless shape: the exact command instead.
      {"Bash", R"({"command": "git push origin main"})", "Bash(git push origin main)"},
      {"Bash", R"({"command": "git commit -m wip"})", "Bash(git commit:*)"},
      {"Bash", R"({"command": "npm run build --prod"})", "Bash(npm run build:*)"},
      {"Bash", R"({"command": "ls"})", "Bash(ls)"},
      {"Bash", R"({"command": "sudo -u deploy systemctl restart web"})", "Bash(sudo -u deploy systemctl restart web)"},
      {"Bash", R"({"command": "sudo -u deploy systemctl restart web now"})",
       "Bash(sudo -u deploy systemctl restart web now)"},
      // The prefix rule "Bash(sudo:*)" would not be fine: the exact command instead.
      {"Bash", R"({"command": "sudo ../bin/tool"})", "Bash(sudo ../bin/tool)"},
      {"Bash", R"({"command": "./build.sh --fast"})", "Bash(./build.sh --fast)"},
      {"Bash", R"({"command": "FOO=1 make"})", std::nullopt},
      {"Bash", R"({"command": "make && make test"})", std::nullopt},
      {"Bash", R"({"command": "cat x > y"})", std::nullopt},
      {"Bash", R"({"command": "echo `date`"})", std::nullopt},
      {"WebFetch", R"({"url": "https://me:pw@Docs.Example.COM:8443/a/b?q=1#f"})", "WebFetch(domain:docs.example.com)"},
      {"WebFetch", R"({"url": "docs.example.com/a"})", std::nullopt},
      {"mcp__notes__search", "{}", "mcp__notes__search"},
      {"Read", R"({"file_path": "/Users/me/proj/a.txt"})", "Read(//Users/me/proj/**)"},
      {"Grep", R"({"path": "C:\\work\\src"})", "Read(/C:/work/src/**)"},
      {"Write", R"({"file_path": "~/notes/x.md"})", "Edit(~/notes/**)"},
      {"Write", R"({"file_path": "notes.md"})", std::nullopt},
      {"Write", R"({"file_path": "/etc"})", std::nullopt},
      {"Task", "{}", std::nullopt},
  };
  for (const auto& [tool, input, want] : cases) EXPECT_EQ(rule_for_request(request(tool, input)), want) << input;
}

// What a card would offer for a refused command, and how the judge takes it
// together with that command.
TEST(RulesToOffer, OfferedRulesAreJudgedWithTheCommand) {
  const std::tuple<std::string_view, std::optional<std::string>, std::optional<PermissionVerdict>> cases[] = {
      {"git status", "Bash(git status)", PermissionVerdict::fine},
      {"nice rm -rf build", "Bash(nice rm -rf build)", PermissionVerdict::destructive},
      {"nice -n 5 make", "Bash(nice -n 5 make)", PermissionVerdict::fine},
      {"timeout 5 npm test", "Bash(timeout 5 npm test)", PermissionVerdict::fine},
      {"nohup python3 server.py --port 8000", "Bash(nohup python3 server.py --port 8000)", PermissionVerdict::fine},
      // A shell that reads its commands from its input runs what no rule shows.
      {"env bash", "Bash(env bash)", PermissionVerdict::too_broad},
      // Where the prefix rule would not be fine, the exact command is offered.
      {"python3 tools/report.py --all", "Bash(python3 tools/report.py --all)", PermissionVerdict::fine},
      {"sudo ../bin/tool", "Bash(sudo ../bin/tool)", PermissionVerdict::administrator},
      {"tar -xf a.tar --checkpoint=1 --checkpoint-action=exec=id",
       "Bash(tar -xf a.tar --checkpoint=1 --checkpoint-action=exec=id)", PermissionVerdict::too_broad},
      {"git push origin main", "Bash(git push origin main)", PermissionVerdict::fine},
      {"git commit -m wip", "Bash(git commit:*)", PermissionVerdict::fine},
      // Never granted, so no card is offered.
      {"pip install requests", "Bash(pip install requests)", PermissionVerdict::too_broad},
      {"npm run build --prod", "Bash(npm run build:*)", PermissionVerdict::fine},
      {"sudo -u root systemctl restart web", "Bash(sudo -u root systemctl restart web)",
       PermissionVerdict::administrator},
      {"FOO=1 bash -c x", std::nullopt, std::nullopt},
  };
  for (const auto& [command, rule, verdict] : cases) {
    RefusedRequest r{"Bash", json::Value::object(), {}};
    r.tool_input["command"] = std::string(command);
    const auto offered = rules_to_offer(r);
    EXPECT_EQ(offered ? std::optional<std::string>(offered->front()) : std::nullopt, rule) << command;
    if (offered) {
      EXPECT_EQ(evaluate_permission_request(*offered, r), verdict) << command;
    }
  }
  RefusedRequest nice{"Bash", json::Value::object(), {}};
  nice.tool_input["command"] = "nice rm -rf build";
  EXPECT_EQ(evaluate_permission_request({"Bash(nice rm:*)"}, nice), PermissionVerdict::too_broad);
}

TEST(RulesToOffer, PrefersTheAgentsSuggestions) {
  RefusedRequest r = request("Bash", R"({"command": "ls"})");
  EXPECT_EQ(rules_to_offer(r), std::vector<std::string>{"Bash(ls)"});
  r.permission_suggestions = {"Bash(ls:*)"};
  EXPECT_EQ(rules_to_offer(r), std::vector<std::string>{"Bash(ls:*)"});
  EXPECT_EQ(rules_to_offer(request("Bash", R"({"command": "a | b"})")), std::nullopt);
}

TEST(PermissionCard, SlugQuestionAndLabels) {
  const std::string slug = permission_card_slug({"Bash(ls)"});
  EXPECT_EQ(slug.size(), std::string_view("round-permission-").size() + 10);
  EXPECT_TRUE(slug.starts_with("round-permission-"));
  EXPECT_EQ(slug.find_first_not_of("0123456789abcdef", 17), std::string::npos);
  EXPECT_NE(permission_card_slug({"Bash(ls)", "Bash(pwd)"}), permission_card_slug({"Bash(pwd)", "Bash(ls)"}));
  EXPECT_EQ(permission_card_slug({"Bash(ls)"}), slug);

  EXPECT_EQ(permission_card_question("run the tests", TextLocale{"en", "GB"}), "Allow the AI to run the tests?");
  // A language without texts of its own gets the English ones.
  EXPECT_EQ(permission_card_question("run the tests", TextLocale{"is", std::nullopt}),
            "The AI wasn't allowed to do something. Allow it to do it from now on?");
  EXPECT_EQ(permission_card_question(std::nullopt, TextLocale{"en", std::nullopt}),
            "The AI wasn't allowed to do something. Allow it to do it from now on?");
  EXPECT_EQ(permission_answer_labels(TextLocale{"is", std::nullopt}),
            (PermissionAnswerLabels{"Allow", "Not now", "Never"}));
}

TEST(PermissionAnswer, ReadsTheAnswer) {
  const std::pair<std::string_view, PermissionAnswer> cases[] = {
      {"Allow", PermissionAnswer::allow},     {"allow!", PermissionAnswer::allow},
      {" ALLOW. ", PermissionAnswer::allow},  {"Never.", PermissionAnswer::never},
      {"no", PermissionAnswer::not_now},      {"", PermissionAnswer::not_now},
      {"Not now", PermissionAnswer::not_now},
  };
  for (auto [in, want] : cases) EXPECT_EQ(parse_permission_answer(in), want) << in;
}

TEST(PermissionAnswer, TextsForTheRound) {
  EXPECT_EQ(permission_answer_text(PermissionAnswer::not_now, true, "ls", {"Bash(ls)"}),
            "[Answer received from the user] The person did not allow `ls` for now. Do not try it again in this "
            "round; carry on without it.");
  EXPECT_EQ(permission_answer_text(PermissionAnswer::never, false, "ls", {"Bash(ls)", "Bash(pwd)"}),
            "[Answer received from the user] The person said rounds may never do `ls` (Bash(ls), Bash(pwd)). Do not "
            "try it again and do not ask for it; carry on without it.");
  EXPECT_EQ(permission_answer_text(PermissionAnswer::allow, false, "curl -H 'Authorization: Bearer t' x", {"R"}),
            "[Answer received from the user] The person allowed `curl -H 'Authorization: ***' x` (R), but the app "
            "could not save the rule, so it will still be refused. Carry on without it and say so in your report.");
  EXPECT_TRUE(permission_answer_text(PermissionAnswer::allow, true, "ls", {"R"})
                  .starts_with("[Answer received from the user] Earlier an action was refused because nobody could "
                               "approve it: `ls`. The person has now allowed rounds on this computer to do it (R)."));
  EXPECT_EQ(permission_card_note("mysql --password=x", {"A", "B"}, TextLocale{"en", std::nullopt}),
            "The AI wanted to do this and wasn't allowed:\nmysql --password=***\n\nIf you allow it, the AI on this "
            "computer gets this rule:\nA\nB\n\nAI makes mistakes, and everything it does with this permission is your "
            "responsibility. You can remove the rule later.");
  // The refused command is shown as it is: a placeholder inside it is not
  // filled.
  const std::string note = permission_card_note("echo {rules} {what}", {"Bash(x)"}, TextLocale{"en", std::nullopt});
  EXPECT_NE(note.find("\necho {rules} {what}\n"), std::string::npos) << note;
  EXPECT_EQ(note.find("Bash(x)"), note.rfind("Bash(x)")) << note;
}

}  // namespace
}  // namespace qm::decisions
