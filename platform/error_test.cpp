#include "platform/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Error, DisplayJoinsTheCauseChain) {
  Error inner("permission denied");
  Error outer = Error("failed to write").context("saving config");
  EXPECT_EQ(outer.display(), "saving config: failed to write");
  EXPECT_EQ(inner.context("open").context("load").display(), "load: open: permission denied");
  EXPECT_EQ(Error("alone").display(), "alone");
  EXPECT_EQ(outer.cause()->message(), "failed to write");
}

TEST(Error, FromErrnoNamesTheCode) {
  EXPECT_EQ(Error::from_errno(ENOENT).display(), "No such file or directory (os error 2)");
  EXPECT_EQ(Error::from_errno(ENOENT).os_error(), ENOENT);
  EXPECT_EQ(Error::from_errno(ENOENT).context("read x").os_error(), 0);
}

TEST(Error, ResultCarriesEitherSide) {
  Result<int> ok = 3;
  Result<int> bad = fail("nope");
  EXPECT_EQ(*ok, 3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "nope");
}

}  // namespace
}  // namespace qm
