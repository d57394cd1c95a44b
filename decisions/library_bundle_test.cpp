#include "decisions/library_bundle.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(LibraryBundle, SuffixEndsTheNameInAnyCase) {
  for (std::string_view yes : {"Photos Library.photoslibrary", "Music.MusicLibrary", "Catalog.LRDATA", "x.lrlibrary",
                               "Aperture.aplibrary", "old.migratedphotolibrary", ".lrdata"})
    EXPECT_TRUE(is_library_bundle(yes)) << yes;
  for (std::string_view no : {"", "lrdata", "photoslibrary", "x.photoslibrary.zip", "x.lrdat", "photo.jpg"})
    EXPECT_FALSE(is_library_bundle(no)) << no;
}

}  // namespace
}  // namespace qm::decisions
