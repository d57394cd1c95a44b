#include "decisions/using_the_app.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(UsingTheApp, TitledWithTheEditionAndCallsTheDaemonThroughItsPlaceholder) {
  const std::string text = using_the_app_text(base::Edition::Tallyfern);
  EXPECT_TRUE(text.starts_with("# Using Tallyfern from this session\n\n")) << text;
  for (const char* part :
       {"`{{APP_CLI}} app status`", "`{{APP_CLI}} app start`", "`{{APP_CLI}} app first-answer @FILE`", "`not_started`",
        "`waiting`", "`answered`", "`done`", "`consent`"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  EXPECT_TRUE(using_the_app_text(base::Edition::FennickAi).starts_with("# Using Fennick.AI from this session\n"));
}

}  // namespace
}  // namespace qm::decisions
