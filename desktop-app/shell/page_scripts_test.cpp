#include "desktop-app/shell/page_scripts.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace qm::desktop {
namespace {

TEST(PageScripts, AnAnswerReachesThePageAsItWasGiven) {
  EXPECT_EQ(answer_script(7, true, R"({"a":"é"})"), R"(window.__FENNICK_ANSWER__(7,true,{"a":"é"}))");
  EXPECT_EQ(answer_script(8, false, "no \"such\" card"), R"(window.__FENNICK_ANSWER__(8,false,"no \"such\" card"))");
}

TEST(PageScripts, TextThatIsNotUtf8StillReachesThePageWithReplacementCharacters) {
  // A file name or a line of a file read as it lies on disk.
  const std::string bad = "caf\xE9 \xFF\xFE";
  const std::string answer = answer_script(3, true, "{\"name\":\"" + bad + "\"}");
  EXPECT_TRUE(base::is_valid_utf8(answer));
  EXPECT_EQ(answer, "window.__FENNICK_ANSWER__(3,true,{\"name\":\"caf\uFFFD \uFFFD\uFFFD\"})");
  EXPECT_TRUE(base::is_valid_utf8(answer_script(4, false, "cannot open " + bad)));

  const auto event = event_script("session:data", "\"" + bad + "\"");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(*event,
            "window.__FENNICK_EVENT__ && window.__FENNICK_EVENT__(\"session:data\",\"caf\uFFFD \uFFFD\uFFFD\")");
  EXPECT_FALSE(event_script("x", "{not json").has_value());
}

}  // namespace
}  // namespace qm::desktop
