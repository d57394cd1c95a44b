#include "core-lib/daemon/routes/entity_routes.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/services/testing/identity_vault.h"
#include "base/testing/log_capture.h"

namespace qm::daemon {
namespace {
namespace fs = std::filesystem;

class EntityRoutes : public testing::IdentityVault {
 protected:
  void write(std::string_view slug, std::string_view text) {
    const fs::path path = registry() / "alice/people" / (std::string(slug) + ".md");
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
};

TEST_F(EntityRoutes, ReadsTheFrontMatterAsJsonAndNullWhenItIsNotYaml) {
  configure();
  write("rudi", "---\nname: Rudi\nage: 7\ntags: [a]\n---\nBody\n");
  write("broken", "---\nname: [x\n---\nBody\n");
  write("bare", "Body only\n");
  const json::Value rudi = handle_entity("people", "rudi");
  EXPECT_EQ(json::to_text(*rudi.find("frontmatter")), R"({"age":7,"name":"Rudi","tags":["a"]})");
  EXPECT_EQ(rudi.find("body")->as_string(), "Body\n");
  EXPECT_EQ(rudi.find("path")->as_string(), (registry() / "alice/people/rudi.md").string());
  const json::Value broken = handle_entity("people", "broken");
  EXPECT_TRUE(broken.find("ok")->as_bool());
  EXPECT_TRUE(broken.find("frontmatter")->is_null());
  EXPECT_EQ(json::to_text(handle_entity("people", "bare")),
            R"({"error":"parse: No frontmatter found in markdown","ok":false})");
  EXPECT_EQ(handle_entity("cats", "rudi").find("ok")->as_bool(), false);
}

TEST_F(EntityRoutes, AnEditIsAnnouncedOnlyWhenItSucceeded) {
  configure();
  write("rudi", "---\nname: Rudi\n---\n");
  testing::LogCapture logs;
  auto state = new_daemon_state();
  auto rx = subscribe_daemon_events(*state);
  EXPECT_EQ(json::to_text(handle_entity_field(*state, "people", "rudi", {.field = "name", .value = "x"})).substr(0, 28),
            R"({"error":"Field 'name' is no)");
  EXPECT_NE(rx.try_recv().kind, runtime::Received<runtime::EventPtr>::item);
  EXPECT_EQ(json::to_text(handle_entity_notes(*state, "people", "rudi", {.body = "hi"})), R"({"ok":true})");
  auto got = rx.try_recv();
  ASSERT_EQ(got.kind, runtime::Received<runtime::EventPtr>::item);
  EXPECT_EQ((*got.value)->event, "entity-updated");
  EXPECT_EQ(json::to_text((*got.value)->payload), R"({"entity_type":"people","field":"notes","slug":"rudi"})");
}

}  // namespace
}  // namespace qm::daemon
