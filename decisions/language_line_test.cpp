#include "decisions/language_line.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(LanguageLine, ThreeStates) {
  const std::string unreadable = language_line(read_locale_for_line(false, "sv|FI"));
  EXPECT_TRUE(unreadable.starts_with("**Language: the setting could not be read when this session started.**"));
  EXPECT_TRUE(unreadable.ends_with("and write in that language.")) << "no change hint after it";

  for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    const std::string line = language_line(read_locale_for_line(true, none));
    EXPECT_EQ(line,
              "**Language: nobody has chosen one yet.** Write to the person in the language of their answer to the "
              "first screen. As soon as you know it, call `set_language` with the language and their countries (the "
              "one that matters most first); the app's screens on the Mac and the phone switch with it.");
  }

  const std::string swedish = language_line(read_locale_for_line(true, "sv|FI,SE"));
  EXPECT_TRUE(
      swedish.starts_with("**Language: `sv` (ISO 639-1) — the person chose it.** They live in FI, then SE "
                          "(ISO 3166-1, the first matters most). Write everything addressed"))
      << swedish;
  EXPECT_TRUE(
      swedish.ends_with(" If the person asks for another language, or says they live somewhere else, call "
                        "`set_language` with the language and their countries (the one that matters most "
                        "first); the app's screens on the Mac and the phone switch with it."));
  EXPECT_NE(language_line(read_locale_for_line(true, "de")).find("** They have not said where they live. Write"),
            std::string::npos);
}

}  // namespace
}  // namespace qm::decisions
