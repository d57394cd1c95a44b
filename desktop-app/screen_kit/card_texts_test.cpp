#include "desktop-app/screen_kit/card_texts.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

TEST(CardTexts, NoteBodiesHeadingsAndAnswers) {
  EXPECT_EQ(note_body("---\na: 1\n---\nBody"), "Body");
  EXPECT_EQ(note_body("---\na: 1\nBody"), "---\na: 1\nBody");
  EXPECT_EQ(first_heading(" # Indented\nno"), std::nullopt);
  EXPECT_EQ(first_heading("text\n# Title \n# Other"), "Title");
  const std::pair<std::optional<std::string>, YesNo> answers[] = {
      {"'Yes'", YesNo::yes}, {"\"FALSE\"", YesNo::no}, {"y", YesNo::unknown}, {std::nullopt, YesNo::unknown}};
  for (const auto& [text, yes_no] : answers) EXPECT_EQ(parse_yes_no(text), yes_no) << text.value_or("none");
  EXPECT_EQ(parse_ask_kind(" favour "), AskKind::favour);
  EXPECT_EQ(parse_ask_kind("Favour"), AskKind::none);
  EXPECT_EQ(parse_ask_kind("  "), AskKind::none);
  EXPECT_EQ(unescape_html_entities("&lt;a&gt; &quot;b&quot; &#39;c&#39; &amp; &amp;lt;"), "<a> \"b\" 'c' & &lt;");
  EXPECT_TRUE(is_strategy(" strategy "));
  EXPECT_FALSE(is_strategy("Strategy"));
}

TEST(CardTexts, TheCardsOfAFocus) {
  using Card = decisions::desk::QuestionCard;
  auto card = [](std::string slug, std::optional<std::string> studio, std::optional<std::string> books) {
    Card c;
    c.slug = std::move(slug);
    c.studio = std::move(studio);
    c.books = std::move(books);
    return c;
  };
  const std::vector<Card> cards = {card("setup-business", std::nullopt, std::nullopt),
                                   card("a", "growth", std::nullopt),
                                   card("b", "growth", "pricing"),
                                   card("c", std::nullopt, "pricing"),
                                   card("d", std::nullopt, std::nullopt),
                                   card("a", std::nullopt, "x")};
  const std::vector<std::string> lanes = {"pricing"};
  using Slugs = std::vector<std::string>;
  EXPECT_EQ(cards_for_focus(cards, cards, "studio:growth", lanes), (Slugs{"a", "a"}));
  EXPECT_EQ(cards_for_focus(cards, cards, "studio:growth/pricing", lanes), (Slugs{"b"}));
  EXPECT_EQ(cards_for_focus(cards, cards, "", lanes), (Slugs{"d"}));
  EXPECT_EQ(cards_for_focus(cards, cards, "pricing", lanes), (Slugs{"c", "d"}));
  const auto picked = cards_by_slug({"d", "gone", "a"}, cards);
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[1].studio, "growth");  // the first card of the slug
}

}  // namespace
}  // namespace qm::desktop
