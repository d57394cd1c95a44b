#include "core-lib/workers/breadcrumb_processor.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "codec/codec.h"
#include "core-lib/runtime/testing/run_task.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/registry_index/time_entries.h"
#include "core-lib/services/testing/identity_vault.h"
#include "base/testing/log_capture.h"

namespace qm::workers {
namespace {
namespace fs = std::filesystem;
using models::BreadcrumbEntry;
using models::BreadcrumbSource;

class BreadcrumbProcessor : public testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
    events_ = std::make_shared<runtime::EventEmitter>(bus_);
  }

  static BreadcrumbSource source(std::string id, bool enabled = true, std::string identity = "alice") {
    BreadcrumbSource s;
    s.id = id;
    s.identity_id = std::move(identity);
    s.label = "Label " + id;
    s.enabled = enabled;
    s.source_type = models::breadcrumb::WhatsApp{};
    return s;
  }
  void add_sources(std::vector<BreadcrumbSource> sources) {
    auto saved = config::update_config([&](models::AppConfig& c) {
      c.breadcrumb_sources = std::move(sources);
      return true;
    });
    ASSERT_TRUE(saved) << saved.error().display();
  }
  std::optional<std::string> stamp_of(std::string_view id) {
    config::invalidate_config_cache();
    auto config = config::load_config();
    EXPECT_TRUE(config);
    for (const auto& s : config->breadcrumb_sources)
      if (s.id == id) return s.last_imported_at;
    return std::nullopt;
  }
  // Every event sent so far, as "name payload".
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (;;) {
      auto r = rx_.try_recv();
      if (r.kind != decltype(r)::item) break;
      out.push_back((*r.value)->event + " " + codec::to_json_text((*r.value)->payload));
    }
    return out;
  }
  BreadcrumbRun run(SourceImporter import) {
    return {.events = events_, .index = nullptr, .import = std::move(import)};
  }

  runtime::Runtime rt_{2};
  runtime::EventBus bus_ = runtime::new_event_bus();
  runtime::EventReceiver rx_ = bus_.subscribe();
  std::shared_ptr<runtime::EventEmitter> events_;
};

SourceImporter counting(std::uint64_t n) {
  return [n](const BreadcrumbSource&, const services::BreadcrumbFolders&) -> Result<std::uint64_t> { return n; };
}

TEST_F(BreadcrumbProcessor, OneRunAnnouncesStampsAndCounts) {
  add_sources({source("wa")});
  testing::LogCapture logs;
  auto n = testing::run(rt_, run_breadcrumb_import("wa", run(counting(7))));
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 7u);
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                R"(breadcrumb-import-wa-started {"label":"Label wa","source_id":"wa","source_type":"whatsapp"})",
                R"(breadcrumb-import-wa-complete {"count":7,"label":"Label wa","source_id":"wa"})"}));
  const auto stamp = stamp_of("wa");
  ASSERT_TRUE(stamp);
  EXPECT_TRUE(stamp->ends_with("+00:00")) << *stamp;
  EXPECT_EQ(logs.count("breadcrumb_processor: imported 7 entries from 'Label wa' (wa)"), 1);
  // No data file: the index is not looked at.
  EXPECT_EQ(logs.count("index not open yet"), 0);

  auto missing = testing::run(rt_, run_breadcrumb_import("nope", run(counting(1))));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Source nope not found");
  EXPECT_TRUE(events().empty());
}

TEST_F(BreadcrumbProcessor, FailuresLeaveTheStampAndSayWhy) {
  add_sources({source("wa")});
  auto failing = [](const BreadcrumbSource&, const services::BreadcrumbFolders&) -> Result<std::uint64_t> {
    return fail("wacli failed: no session");
  };
  auto n = testing::run(rt_, run_breadcrumb_import("wa", run(failing)));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().display(), "wacli failed: no session");
  auto seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1],
            R"(breadcrumb-import-wa-error {"error":"wacli failed: no session","label":"Label wa","source_id":"wa"})");

  auto throwing = [](const BreadcrumbSource&, const services::BreadcrumbFolders&) -> Result<std::uint64_t> {
    throw std::runtime_error("boom");
  };
  n = testing::run(rt_, run_breadcrumb_import("wa", run(throwing)));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().display(), "Importer task panicked: boom");
  EXPECT_EQ(events().size(), 1u);  // started only
  EXPECT_EQ(stamp_of("wa"), std::nullopt);
}

TEST_F(BreadcrumbProcessor, ATickTakesEnabledSourcesOfTheActiveIdentityAndGoesOnAfterAFailure) {
  add_sources({source("a"), source("off", false), source("bob", true, "bob"), source("b")});
  std::vector<std::string> seen;
  auto import = [&](const BreadcrumbSource& s, const services::BreadcrumbFolders&) -> Result<std::uint64_t> {
    seen.push_back(s.id);
    if (s.id == "a") return fail("Importer for slack not yet ported");
    return 3;
  };
  testing::LogCapture logs;
  auto total = testing::run(rt_, breadcrumb_tick(run(import)));
  ASSERT_TRUE(total) << total.error().display();
  EXPECT_EQ(*total, 3u);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(logs.count("breadcrumb_processor: source 'Label a' (a) failed: Importer for slack not yet ported"), 1);
  EXPECT_EQ(stamp_of("a"), std::nullopt);
  EXPECT_TRUE(stamp_of("b"));
  EXPECT_EQ(stamp_of("off"), std::nullopt);
}

TEST_F(BreadcrumbProcessor, TheStampKeepsAChangeMadeWhileTheImportRan) {
  add_sources({source("wa"), source("tg")});
  auto import = [](const BreadcrumbSource&, const services::BreadcrumbFolders&) -> Result<std::uint64_t> {
    // The person switches the other source off meanwhile.
    auto saved = config::update_config([](models::AppConfig& c) {
      c.breadcrumb_sources[1].enabled = false;
      return true;
    });
    if (!saved) return fail(std::move(saved.error()));
    return 1;
  };
  ASSERT_TRUE(testing::run(rt_, run_breadcrumb_import("wa", run(import))));
  config::invalidate_config_cache();
  auto config = config::load_config();
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->breadcrumb_sources[0].last_imported_at);
  EXPECT_FALSE(config->breadcrumb_sources[1].enabled);
}

TEST_F(BreadcrumbProcessor, TwoRunsKeepEveryEntryInTheIndex) {
  add_sources({source("wa")});
  auto opened = index::open_registry_index_at(registry(), dir_ / "index.sqlite");
  ASSERT_TRUE(opened) << opened.error().display();
  auto slot = std::make_shared<runtime::AsyncRwLock<index::RegistryIndexHandle>>(*opened);
  int call = 0;
  auto import = [&](const BreadcrumbSource& s, const services::BreadcrumbFolders& f) -> Result<std::uint64_t> {
    ++call;
    const std::int64_t ts = 1714550400 + call * 3600;  // 2024-05-01, an hour apart
    std::vector<BreadcrumbEntry> fetched{{.ts = ts,
                                          .source = "WhatsApp",
                                          .source_detail = "Ann",
                                          .date = "2024-05-01",
                                          .hours = 0,
                                          .text = fmt::format("Ann: message {}", call),
                                          .tz = "+0000"}};
    return services::keep_breadcrumb_entries(fetched, s, f, "whatsapp");
  };
  testing::LogCapture logs;
  BreadcrumbRun with_index{.events = events_, .index = slot, .import = import};
  ASSERT_TRUE(testing::run(rt_, run_breadcrumb_import("wa", with_index)));
  ASSERT_TRUE(testing::run(rt_, run_breadcrumb_import("wa", with_index)));
  EXPECT_EQ(logs.count("breadcrumb_processor: indexed 2 entries of wa"), 1);
  auto rows = (*opened)->lock()->query_int("SELECT COUNT(*) FROM registry_items WHERE item_type = 'breadcrumb'");
  ASSERT_TRUE(rows) << rows.error().display();
  EXPECT_EQ(*rows, 2);

  // An index that is not open yet: a warning, and the run still completes.
  auto empty = std::make_shared<runtime::AsyncRwLock<index::RegistryIndexHandle>>();
  BreadcrumbRun without{.events = events_, .index = empty, .import = import};
  ASSERT_TRUE(testing::run(rt_, run_breadcrumb_import("wa", without)));
  EXPECT_EQ(logs.count("breadcrumb_processor: index not open yet, wa waits for the next rebuild"), 1);
}

TEST(BreadcrumbKinds, ShortNames) {
  namespace k = models::breadcrumb;
  EXPECT_EQ(breadcrumb_kind_short_name(k::GitLogFile{}), "git");
  EXPECT_EQ(breadcrumb_kind_short_name(k::AppleHealthExport{}), "health");
  EXPECT_EQ(breadcrumb_kind_short_name(k::ChatExportFile{}), "chat-export");
}

}  // namespace
}  // namespace qm::workers
