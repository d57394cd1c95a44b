#include "desktop-app/life/trails_screen.h"
#include "desktop-app/testing/reply_corpus.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

TEST(TrailsScreenTest, WordsInThePersonsLanguage) {
  const json::Value english = fakes::as_json(trail_word_map({"en", std::nullopt}));
  EXPECT_EQ(english.as_object().size(), 29u);
  EXPECT_EQ(english.find("trails_title")->as_string().view(), "Your trails");
  const json::Value polish = fakes::as_json(trail_word_map({"pl", std::nullopt}));
  EXPECT_EQ(polish.find("trails_title")->as_string().view(), "Twoje \xC5\x9Blady");
}

}  // namespace
}  // namespace qm::desktop
