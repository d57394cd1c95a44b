#include "platform/sha256.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

TEST(Digests, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

// A text's digest and that of a file of its bytes are made two ways (one
// call on the text, the library's general interface over the file's
// pieces): the same digits at every length around the hash's 64-byte
// blocks, and for texts of many blocks.
TEST(Digests, TextAndFileOfTheSameBytesAgree) {
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const testing::TempDir dir;
  const std::filesystem::path file = dir / "bytes";
  for (const std::size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 100000}) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(i * 131 + length);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const auto from_file = sha256_file_hex(file);
    ASSERT_TRUE(from_file) << length;
    EXPECT_EQ(sha256_hex(text), *from_file) << length;
  }
}

}  // namespace
}  // namespace qm::platform
