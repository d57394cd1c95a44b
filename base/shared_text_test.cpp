#include "base/shared_text.h"

#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qm::base {
namespace {

TEST(SharedText, CopiesShareTheBytesAndCompareWithEveryStringForm) {
  const std::string long_text = "/vault/Registry/voice/2024-01-01 memo.md";
  SharedText text(long_text);
  SharedText copy = text;
  EXPECT_EQ(copy.view().data(), text.view().data());  // no new allocation
  EXPECT_EQ(copy, text);
  EXPECT_EQ(text, long_text);
  EXPECT_EQ(text, long_text.c_str());
  EXPECT_EQ(text, std::string_view(long_text));
  EXPECT_EQ(SharedText(long_text), text);  // equal bytes, separate allocations
  EXPECT_NE(text, "/vault/Registry/voice/other.md");
  EXPECT_EQ(std::filesystem::path(text).filename(), "2024-01-01 memo.md");
  EXPECT_EQ(static_cast<std::string>(text), long_text);
  std::ostringstream shown;
  shown << text;
  EXPECT_EQ(shown.str(), long_text);

  SharedText moved = std::move(copy);
  EXPECT_EQ(moved, long_text);
  copy = moved;
  moved = SharedText(std::string_view("other"));
  EXPECT_EQ(copy, long_text);
  EXPECT_EQ(moved, "other");
  const SharedText& same = copy;
  copy = same;  // self-assignment keeps the text
  EXPECT_EQ(copy, long_text);
}

TEST(SharedText, EmptyTextHoldsNothingAndEqualsEveryEmptyForm) {
  SharedText none;
  SharedText made{std::string_view()};
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none, made);
  EXPECT_EQ(none, "");
  EXPECT_EQ(made.size(), 0u);
  EXPECT_NE(none, "a");
}

TEST(SharedText, CopiesMadeAndDroppedOnManyThreadsLeaveTheTextIntact) {
  const SharedText text(std::string_view("a text shared by every thread of the test"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20'000; ++i) {
        SharedText copy = text;
        std::vector<SharedText> more(3, copy);
        ASSERT_EQ(more.back(), text);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(text, "a text shared by every thread of the test");
}

}  // namespace
}  // namespace qm::base
