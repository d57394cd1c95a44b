#include "decisions/idle_status.h"

#include <gtest/gtest.h>

#include "decisions/language.h"

namespace qm::decisions {
namespace {

const TextLocale kEnglish{"en", std::nullopt};

TEST(IdleStatus, States) {
  using O = std::optional<std::string>;
  EXPECT_EQ(idle_state_of(true, true, "x", true, "{when}", O{}), IdleState{IdleKind::paused});
  EXPECT_EQ(idle_state_of(false, true, O{"   "}, true, O{}, O{}), IdleState{IdleKind::working});
  EXPECT_EQ(idle_state_of(false, true, O{" reading "}, false, O{}, O{}), (IdleState{IdleKind::working, "reading"}));
  EXPECT_EQ(idle_state_of(false, false, O{}, true, "{when}", O{"r"}), IdleState{IdleKind::waiting});
  EXPECT_EQ(idle_state_of(false, false, O{}, false, "{when}", O{" later "}),
            (IdleState{IdleKind::until, std::nullopt, "{when}", "later"}));
  EXPECT_EQ(idle_state_of(false, false, O{}, false, "{when}", O{" "}).reason, std::nullopt);
  EXPECT_EQ(idle_state_of(false, false, O{}, false, O{}, O{"r"}), IdleState{IdleKind::starting});
}

TEST(IdleStatus, Lines) {
  EXPECT_EQ(idle_status_line({IdleKind::until, std::nullopt, "{when}", std::nullopt}, kEnglish),
            "Inactive until {when}");
  const std::pair<IdleKind, std::string_view> keys[] = {{IdleKind::working, "idle_working"},
                                                        {IdleKind::paused, "idle_paused"},
                                                        {IdleKind::waiting, "idle_waiting"},
                                                        {IdleKind::starting, "idle_starting"}};
  for (const auto& [kind, key] : keys) {
    EXPECT_EQ(idle_status_line({kind, "a step"}, kEnglish), ui_word("map", key, {}, kEnglish)) << key;
  }
  EXPECT_EQ(idle_reason_text("no next step was given", false, kEnglish), "no next step was given");
  EXPECT_EQ(idle_reason_text("  no next step was given", false, kEnglish), "no next step was given");
  EXPECT_EQ(idle_reason_text(" waiting for Ana ", true, kEnglish), "no next step was given");
  EXPECT_EQ(idle_reason_text(" waiting for Ana ", false, kEnglish), "waiting for Ana");
}

}  // namespace
}  // namespace qm::decisions
