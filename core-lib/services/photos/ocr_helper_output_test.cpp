#include "core-lib/services/photos/ocr_helper_output.h"

#include <gtest/gtest.h>

#include "platform/base64.h"

namespace qm::photos {
namespace {

std::string b64(std::string_view text) { return platform::base64_encode(text); }

TEST(OcrHelperOutput, TheFirstBase64JsonLineDecides) {
  struct Case {
    std::string output;
    std::string expected;  // "text:<text>" or "error:<text>"
  };
  const std::string long_text(300, 'w');
  const Case cases[] = {
      {"WARNING: banner\r\n" + b64(R"({"text":"TOTAL 42.50\n","language":"en-US","elapsed_ms":12})") + "\r\n",
       "text:TOTAL 42.50\n"},
      {b64(R"({"text":"","elapsed_ms":3})"), "text:"},
      {b64(R"({"error":"","text":"x"})"), "text:x"},
      {b64(R"({"error":"no OCR recognizer is installed for this user profile language"})"),
       "error:Windows OCR failed: no OCR recognizer is installed for this user profile language"},
      {b64(R"({"text":5})"), "error:the OCR helper returned no `text` field"},
      {b64(R"({"language":"en"})") + "\n" + b64(R"({"text":"later"})"),
       "error:the OCR helper returned no `text` field"},
      {b64("[1]") + "\n" + b64(R"({"text":"second"})"), "text:second"},
      {b64("{not json"), "error:the OCR helper's output was not JSON: "},
      {" \n\r\n", "error:the OCR helper printed nothing"},
      {long_text, "error:the OCR helper printed no base64 JSON; it said: " + long_text.substr(0, 200)},
  };
  for (const Case& c : cases) {
    auto read = read_ocr_helper_output(c.output);
    const std::string got = read ? "text:" + read->text.value_or("<none>") : "error:" + read.error().display();
    EXPECT_TRUE(got.starts_with(c.expected)) << c.output << "\n got: " << got;
    if (c.expected.starts_with("text:")) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(OcrHelperOutput, PathReachesTheScriptQuotedAndEncoded) {
  const std::string script = ocr_helper_script("C:\\Users\\o'neil\\r\u00e9\u00e7u.jpg");
  EXPECT_NE(script.find("GetFileFromPathAsync('C:\\Users\\o''neil\\r\u00e9\u00e7u.jpg')"), std::string::npos);
  EXPECT_EQ(script.find("{PATH}"), std::string::npos);
  const auto args = ocr_helper_arguments("C:\\a.jpg");
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(args.begin(), args.begin() + 5),
      (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand"}));
  const auto wide = platform::base64_decode(args[5]);
  ASSERT_TRUE(wide);
  const std::string plain = ocr_helper_script("C:\\a.jpg");
  ASSERT_EQ(wide->size(), plain.size() * 2);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ((*wide)[2 * i], plain[i]);
    ASSERT_EQ((*wide)[2 * i + 1], '\0');
  }
}

}  // namespace
}  // namespace qm::photos
