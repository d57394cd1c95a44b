#include "desktop-app/setup/first_run_screen.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_writer.h"

namespace qm::desktop {
namespace {

TEST(FirstRunScreen, TheQuestionScreensWords) {
  json::Value en = codec::to_json_value(first_run_brief_view(std::nullopt));
  EXPECT_EQ(en["compact"].as_string(), "Step 1 of 5: Tell me where your deals live \u00b7 Next: Get me ready");
  EXPECT_EQ(en["words"]["settingUp"].as_string(), "Setting up Tallyfern");
  EXPECT_EQ(en["words"]["submitHint"].as_string(), "\u27e6firstrun.screen_a_submit_hint\u27e7");
  EXPECT_EQ(en["words"]["win"].as_object().size(), 29u);
  EXPECT_EQ(en["question"].as_string(), "Where do your deals live, and where does your team keep its work?");
  EXPECT_TRUE(en["exampleLine"].as_string().starts_with("For example: \u201cOur playbook"));
  auto steps = en["screenA"]["journey"]["steps"].as_array();
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(
      json::to_text(steps[2]),
      R"({"detail":"One at a time; you choose which.","phase":null,"time":null,"title":"Connect your CRM or folder"})");
  EXPECT_EQ(steps[0]["phase"].as_string(), "question");
  EXPECT_EQ(json::to_text(en["screenA"]["takes_typed_answer"]), "true");
  EXPECT_TRUE(en["screenA"]["checklist"].is_null());

  // Another language: the brief, the rail and the words are all its own.
  json::Value de = codec::to_json_value(first_run_brief_view("de"));
  EXPECT_NE(de["words"]["submit"].as_string(), en["words"]["submit"].as_string());
  EXPECT_EQ(de["headline"].as_string(), "Ich helfe dir, das nächste Treffen zu bekommen und deine Zusagen zu halten.");
  EXPECT_EQ(de["screenA"]["journey"]["steps"].as_array()[0]["title"].as_string(), "Sag mir, wo deine Deals liegen");
  EXPECT_EQ(de["screenA"]["journey"]["steps"].as_array()[1]["title"].as_string(), "Mach mich startklar");
  EXPECT_TRUE(de["exampleLine"].as_string().starts_with("Zum Beispiel: \u201eUnser Vertriebshandbuch"));
  EXPECT_EQ(de["screenA"]["journey"]["steps"].as_array()[1]["phase"].as_string(), "setup");
  EXPECT_EQ(de["words"]["win"].as_object().size(), 29u);
}

}  // namespace
}  // namespace qm::desktop
