#include "desktop-app/life/trails_screen.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

TEST(TrailsScreenTest, WordsInThePersonsLanguage) {
  const json::Value english = trail_words({"en", std::nullopt});
  EXPECT_EQ(english.as_object().size(), 29u);
  EXPECT_EQ(english.find("trails_title")->as_string().view(), "Your trails");
  const json::Value polish = trail_words({"pl", std::nullopt});
  EXPECT_EQ(polish.find("trails_title")->as_string().view(), "Twoje \xC5\x9Blady");
}

}  // namespace
}  // namespace qm::desktop
