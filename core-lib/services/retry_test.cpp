#include "core-lib/services/retry.h"

#include <gtest/gtest.h>

namespace qm::services {
namespace {

TEST(Retry, KindWords) {
  const std::pair<const char*, RetryKind> cases[] = {
      {"audio", RetryKind::audio},    {"AUDIO", RetryKind::audio},  {"Audio", RetryKind::audio},
      {"visual", RetryKind::visual},  {"ALL", RetryKind::all},      {"", RetryKind::all},
      {" audio", RetryKind::unknown}, {"both", RetryKind::unknown}, {"aud\xC3\x8Do", RetryKind::unknown},
  };
  for (auto [word, kind] : cases) EXPECT_EQ(parse_retry_kind(word), kind) << word;
}

}  // namespace
}  // namespace qm::services
