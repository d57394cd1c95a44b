#include "codec/shared_text_codec.h"

#include <gtest/gtest.h>

namespace qm::codec::testing {

struct SharedItem {
  base::SharedText path;
  std::optional<base::SharedText> note;
};
struct PlainItem {
  std::string path;
  std::optional<std::string> note;
};

}  // namespace qm::codec::testing

template <>
inline constexpr auto qm::codec::describe<qm::codec::testing::SharedItem> =
    qm::codec::record<qm::codec::testing::SharedItem>(
        "Item", qm::codec::field(&qm::codec::testing::SharedItem::path, "path"),
        qm::codec::field(&qm::codec::testing::SharedItem::note, "note").omit_if_none());
template <>
inline constexpr auto qm::codec::describe<qm::codec::testing::PlainItem> =
    qm::codec::record<qm::codec::testing::PlainItem>(
        "Item", qm::codec::field(&qm::codec::testing::PlainItem::path, "path"),
        qm::codec::field(&qm::codec::testing::PlainItem::note, "note").omit_if_none());

namespace qm::codec::testing {
namespace {

// A shared-text field reads and writes exactly as a string field does.
TEST(SharedTextCodec, SameFormsAndFailuresAsAStringField) {
  for (std::string_view text : {R"({"path":"/v/a \"b\".md","note":"n"})", R"({"path":""})"}) {
    auto shared = read_from_text<SharedItem>(text);
    auto plain = read_from_text<PlainItem>(text);
    ASSERT_TRUE(shared && plain) << text;
    EXPECT_EQ(shared->path, plain->path);
    EXPECT_EQ(to_json_text(*shared), to_json_text(*plain));
    EXPECT_EQ(to_json_text(*shared), text);
    EXPECT_EQ(to_json_value(*shared), to_json_value(*plain));
    auto again = read_from_value<SharedItem>(to_json_value(*shared));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->path, plain->path);
  }
  for (std::string_view bad : {R"({"path":7})", R"({"path":null})", R"({})", R"({"path":"a","note":[]})"}) {
    auto shared = read_from_text<SharedItem>(bad);
    auto plain = read_from_text<PlainItem>(bad);
    ASSERT_FALSE(shared) << bad;
    ASSERT_FALSE(plain) << bad;
    EXPECT_EQ(shared.error().display(), plain.error().display());
  }
}

}  // namespace
}  // namespace qm::codec::testing
