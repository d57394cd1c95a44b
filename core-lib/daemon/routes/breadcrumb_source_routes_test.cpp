#include "core-lib/daemon/routes/breadcrumb_source_routes.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "codec/json_reader.h"
#include "core-lib/services/breadcrumb_trails.h"
#include "core-lib/services/breadcrumb_writer.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/testing/identity_vault.h"

namespace qm::daemon {
namespace {
namespace fs = std::filesystem;
namespace k = models::breadcrumb;

models::BreadcrumbSource source_body(std::string id, models::BreadcrumbSourceType type, std::string identity = "alice",
                                     bool enabled = true) {
  return {.id = id,
          .identity_id = std::move(identity),
          .account_id = {},
          .enabled = enabled,
          .source_type = std::move(type),
          .label = "label " + id,
          .last_imported_at = {}};
}

class BreadcrumbSources : public testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
  }
  void set_sources(std::vector<models::BreadcrumbSource> sources, std::optional<std::string> active = "alice") {
    ASSERT_TRUE(config::update_config([&](models::AppConfig& c) {
      c.breadcrumb_sources = std::move(sources);
      c.active_identity_id = active;
      return true;
    }));
  }
  static json::Value parsed(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
  }
  static std::vector<std::string> ids(const json::Value& list) {
    std::vector<std::string> out;
    for (const json::Value& s : list.as_array()) out.push_back(s.find("id")->as_string());
    return out;
  }
  std::vector<std::string> stored_ids() {
    config::invalidate_config_cache();
    std::vector<std::string> out;
    auto config = config::load_config();
    EXPECT_TRUE(config);
    if (!config) return out;
    for (const auto& s : config->breadcrumb_sources) out.push_back(s.id + (s.enabled ? "" : "(off)"));
    return out;
  }
  // The iPhone's data file, with a known modification time.
  void phone_data(std::int64_t mtime_s, long nanos) {
    const fs::path file = services::breadcrumb_data_file(notes(), services::kPhoneHealthSourceId);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "{}";
    timespec times[2] = {{mtime_s, nanos}, {mtime_s, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
};

TEST_F(BreadcrumbSources, ListsTheActiveIdentitysSourcesThenThePhone) {
  set_sources({source_body("a", k::GitRepo{}), source_body("off", k::Telegram{}, "alice", false),
               source_body("b", k::WhatsApp{}, "bob"), source_body("loose", k::WhatsApp{}, "")});
  json::Value reply = parsed(sources_get_reply());
  EXPECT_EQ(reply.find("active_identity")->as_string(), "alice");
  EXPECT_EQ(ids(*reply.find("sources")), (std::vector<std::string>{"a", "off"}));

  phone_data(1709641800, 250'000'000);
  reply = parsed(sources_get_reply());
  ASSERT_EQ(ids(*reply.find("sources")), (std::vector<std::string>{"a", "off", "apple-health-iphone"}));
  const json::Value& phone = reply.find("sources")->as_array().back();
  EXPECT_EQ(phone.find("last_imported_at")->as_string(), "2024-03-05T12:30:00.250+00:00");
  EXPECT_EQ(phone.find("label")->as_string(), "Apple Health (iPhone)");

  set_sources(
      std::vector<models::BreadcrumbSource>{source_body("a", k::GitRepo{}), source_body("loose", k::WhatsApp{}, "")},
      std::nullopt);
  reply = parsed(sources_get_reply());
  EXPECT_EQ(reply.find("active_identity")->as_string(), "");
  EXPECT_EQ(ids(*reply.find("sources")), (std::vector<std::string>{"loose", "apple-health-iphone"}));
}

TEST_F(BreadcrumbSources, PostAddsOrReplacesAndStartsTheFirstImport) {
  set_sources({source_body("a", k::GitRepo{}), source_body("b", k::Telegram{})});
  std::vector<std::string> started;
  StartImport start = [&](const std::string& id) { started.push_back(id); };

  json::Value reply = parsed(sources_post_reply(source_body("", k::WhatsApp{}, ""), start));
  ASSERT_TRUE(reply.find("ok")->as_bool());
  const std::string fresh = reply.find("source")->find("id")->as_string();
  EXPECT_TRUE(
      std::regex_match(fresh, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << fresh;
  EXPECT_EQ(reply.find("source")->find("identity_id")->as_string(), "alice");

  models::BreadcrumbSource replaced = source_body("a", k::GitLogFile{}, "carol", false);
  reply = parsed(sources_post_reply(replaced, start));
  EXPECT_EQ(reply.find("source")->find("identity_id")->as_string(), "carol");
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"a(off)", "b", fresh}));
  EXPECT_EQ(started, (std::vector<std::string>{fresh, "a"}));
  EXPECT_NE(services::new_source_id(), services::new_source_id());
}

TEST_F(BreadcrumbSources, PostRefusesIdsThatAreNoPlainNameAndTheReservedOne) {
  set_sources({});
  bool started = false;
  StartImport start = [&](const std::string&) { started = true; };
  for (const char* id : {"../evil", "a/b", ".hidden", " padded", "apple-health-iphone"}) {
    json::Value reply = parsed(sources_post_reply(source_body(id, k::GitRepo{}), start));
    EXPECT_FALSE(reply.find("ok")->as_bool()) << id;
    EXPECT_EQ(reply.as_object().size(), 2u) << id;
  }
  EXPECT_FALSE(started);
  EXPECT_TRUE(stored_ids().empty());
}

TEST_F(BreadcrumbSources, ToggleAndRemove) {
  set_sources({source_body("dup", k::GitRepo{}), source_body("x", k::GitRepo{}), source_body("dup", k::Telegram{})});
  EXPECT_EQ(source_toggle_reply("dup", false), R"({"enabled":false,"id":"dup","ok":true})");
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"dup(off)", "x", "dup"}));
  EXPECT_EQ(source_toggle_reply("nope", true), R"({"error":"source not found","ok":false})");
  const std::string reserved = R"({"error":"Apple Health from the iPhone is turned on and off on the iPhone )"
                               R"((Settings > Health > Data Access & Devices > Quillmoor).","ok":false})";
  EXPECT_EQ(source_toggle_reply("apple-health-iphone", true), reserved);
  EXPECT_EQ(source_remove_reply("apple-health-iphone"), reserved);

  const fs::path dup_data = services::breadcrumb_data_file(notes(), "dup").parent_path();
  const fs::path gone_data = services::breadcrumb_data_file(notes(), "gone").parent_path();
  fs::create_directories(dup_data);
  fs::create_directories(gone_data);
  EXPECT_EQ(source_remove_reply("dup"), R"({"ok":true,"removed":2})");
  EXPECT_FALSE(fs::exists(dup_data));
  EXPECT_EQ(source_remove_reply("gone"), R"({"ok":true,"removed":0})");
  EXPECT_FALSE(fs::exists(gone_data));
  // A path in place of an id reaches no folder.
  fs::create_directories(notes() / "keep");
  EXPECT_EQ(source_remove_reply("../keep"), R"({"ok":true,"removed":0})");
  EXPECT_TRUE(fs::exists(notes() / "keep"));
  EXPECT_EQ(stored_ids(), std::vector<std::string>{"x"});
}

TEST_F(BreadcrumbSources, TrailsGroupTheActiveIdentitysSources) {
  set_sources({source_body("g2", k::GitLogFile{}), source_body("w", k::WhatsApp{}, "alice", false),
               source_body("g1", k::GitRepo{}), source_body("im", k::IMessage{}),
               source_body("bobs", k::Telegram{}, "bob")});
  auto kinds = [&](const json::Value& reply) {
    std::vector<std::string> out;
    for (const json::Value& t : reply.find("trails")->as_array())
      out.push_back(t.find("kind")->as_string() + ":" + t.find("connect")->as_string() + ":" +
                    (t.find("asks_consent")->as_bool() ? "ask" : "-") + ":" +
                    std::to_string(t.find("sources")->as_array().size()));
    return out;
  };
  json::Value reply = parsed(trails_reply());
  EXPECT_EQ(kinds(reply),
            (std::vector<std::string>{"transactions:file:ask:0", "whatsapp:session:ask:1", "telegram:session:ask:0",
                                      "apple_health_export:file:-:0", "git:folder:-:2"}));
  EXPECT_EQ(ids(*reply.find("trails")->as_array()[4].find("sources")), (std::vector<std::string>{"g2", "g1"}));
  phone_data(1709641800, 0);
  reply = parsed(trails_reply());
  EXPECT_EQ(kinds(reply).front(), "apple_health_iphone:phone:-:1");
}

TEST_F(BreadcrumbSources, SetupNotesOfTheTwoSessionTrails) {
  EXPECT_EQ(setup_note_reply("WhatsApp"), R"({"error":"no setup session for WhatsApp","ok":false})");
  EXPECT_EQ(setup_note_reply("git"), R"({"error":"no setup session for git","ok":false})");
  for (const char* kind : {"telegram", "whatsapp"}) {
    json::Value reply = parsed(setup_note_reply(kind));
    const std::string note = reply.find("note")->as_string();
    EXPECT_TRUE(note.starts_with("You are helping the user wire their personal")) << note;
    EXPECT_NE(note.find("tallyfernd tool update_config"), std::string::npos);
    EXPECT_EQ(note.find("{{APP_CLI}}"), std::string::npos);
    EXPECT_TRUE(
        note.ends_with("\n\nThis computer runs Windows: install and run the CLI the Windows way (no Homebrew), "
                       "and say so if it has no Windows build."));
  }
}

}  // namespace
}  // namespace qm::daemon
