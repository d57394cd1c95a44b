#include "core-lib/services/registry_index/row_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace qm::index {
namespace {

TEST(ForEachApart, RunsEachCallOnceAndThrowsAfterAllAreDone) {
  for (std::size_t count : {0u, 1u, 3u, 200u}) {
    std::vector<std::atomic<int>> calls(count);
    for_each_apart(count, [&](std::size_t i) { calls[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << count << " calls, call " << i;
  }
  std::vector<std::atomic<int>> calls(50);
  EXPECT_THROW(for_each_apart(calls.size(),
                              [&](std::size_t i) {
                                calls[i].fetch_add(1);
                                if (i == 7) throw std::runtime_error("folder gone");
                              }),
               std::runtime_error);
  for (const auto& call : calls) EXPECT_EQ(call.load(), 1);
}

}  // namespace
}  // namespace qm::index
