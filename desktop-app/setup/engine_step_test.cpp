#include "desktop-app/setup/engine_step.h"

#include <gtest/gtest.h>

#include "codec/codec.h"

#include "codec/json_writer.h"

namespace qm::desktop {
namespace {

template <class... A>
json::Value step_json(A&&... a) {
  return codec::to_json_value(engine_step_reply(std::forward<A>(a)...));
}

std::string step_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (!m) return "<absent>";
  return m->is_string() ? std::string(m->as_string().view()) : json::to_text(*m);
}

TEST(EngineStep, TheFiveKindsFromTheDaemonsReplies) {
  const auto en = decisions::locale_chain("en");
  const std::string ready_state = R"({"file_present":false,"onboarding_complete":true,"oauth_present":true})";
  const std::string claude_ok = R"({"tools":[{"id":"claude","label":"Claude Code","status":"installed"}]})";
  struct Case {
    std::optional<std::string> tools, state;
    std::string kind, may_skip, installed;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "unknown", "true", "null"},
      {claude_ok, std::nullopt, "unknown", "true", "true"},
      {claude_ok, R"({"onboarding_complete":true,"oauth_present":true})", "unknown", "true", "true"},
      {claude_ok, R"({"file_present":true,"onboarding_complete":true,"oauth_present":false})", "signin", "false",
       "true"},
      {claude_ok, ready_state, "ready", "true", "true"},
      {R"({"tools":[{"id":"git","label":"Git","status":"missing"}]})", ready_state, "damaged", "true", "false"},
      {R"({"tools":[{"id":"git","label":"Git","status":"missing","install_hint":"  apt install git "}]})", ready_state,
       "install", "false", "false"},
      {R"({"tools":"none"})", ready_state, "unknown", "true", "null"},
  };
  for (const Case& c : cases) {
    const auto tools = c.tools ? read_tools(*c.tools) : std::nullopt;
    const auto state = c.state ? read_setup_state(*c.state) : std::nullopt;
    const json::Value reply = step_json(tools, state, false, en);
    EXPECT_EQ(step_member(reply, "kind"), c.kind) << c.tools.value_or("-") << c.state.value_or("-");
    EXPECT_EQ(step_member(reply, "may_skip"), c.may_skip) << c.kind;
    EXPECT_EQ(step_member(reply, "claude_installed"), c.installed) << c.kind;
  }
  const json::Value install = step_json(
      read_tools(
          R"({"tools":[{"label":"Git","status":"missing","install_hint":" apt install git "},)"
          R"({"label":"Node","status":"missing","install_hint":"apt install nodejs"},{"label":"Xz","status":"missing"}]})"),
      std::nullopt, false, en);
  EXPECT_EQ(step_member(install, "command"), "apt install git; apt install nodejs");
  EXPECT_EQ(step_member(install, "still_missing"), "Still missing: Git, Node.");
  EXPECT_NE(step_member(install, "line").find("Git and Node"), std::string::npos) << step_member(install, "line");
  EXPECT_TRUE(step_member(install, "lead").ends_with(" I'll watch and say the moment it works."));
  const json::Value damaged =
      step_json(read_tools(R"({"tools":[{"label":"Git","status":"missing"}]})"), std::nullopt, false, en);
  EXPECT_NE(step_member(damaged, "line").find("Reinstalling Tallyfern"), std::string::npos);
  const json::Value codex = step_json(
      read_tools(
          R"({"tools":[{"id":"codex","status":"installed"},{"label":"Node","status":"missing","install_hint":"x"}]})"),
      std::nullopt, true, en);
  EXPECT_EQ(step_member(codex, "claude_installed"), "true");
  EXPECT_EQ(step_member(codex, "lead").find("Claude"), std::string::npos) << step_member(codex, "lead");
}

}  // namespace
}  // namespace qm::desktop
