#include "core/models/breadcrumb_bodies.h"

#include <gtest/gtest.h>

#include "core/models/config_sources.h"
#include "core/models/record_tables.h"

namespace qm::models {
namespace {

using testing::malformed;
using testing::read_ok;
using testing::refusal;

TEST(BreadcrumbBodies, SourcesWithTaggedKinds) {
  auto source = read_ok<BreadcrumbSource>(
      R"({"id":"g1","enabled":true,"source_type":{"type":"GitRepo","path":"/src/app"},"label":"App"})");
  EXPECT_EQ(source.identity_id, "");
  EXPECT_EQ(source.account_id, "");
  EXPECT_EQ(source.last_imported_at, std::nullopt);
  EXPECT_EQ(source.source_type, BreadcrumbSourceType(breadcrumb::GitRepo{"/src/app", {}}));
  auto chat = read_ok<BreadcrumbSource>(
      R"({"id":"c","identity_id":"me","enabled":false,"label":"Chat","last_imported_at":null,)"
      R"("source_type":{"channel":"general","type":"ChatExportFile","platform":"slack","path":"/c.zip"}})");
  EXPECT_EQ(chat.source_type, BreadcrumbSourceType(breadcrumb::ChatExportFile{"/c.zip", "slack", "general"}));
  EXPECT_EQ(read_ok<BreadcrumbSource>(R"(["i","","",true,{"type":"IMessage"},"Messages",null])").source_type,
            BreadcrumbSourceType(breadcrumb::IMessage{}));

  EXPECT_EQ(refusal<BreadcrumbSource>(R"({"id":"g","enabled":true,"source_type":{"type":"GitRepo","path":"/p"}})"),
            "missing field `label` at line 1 column 70");
  EXPECT_EQ(refusal<BreadcrumbSource>(R"({"id":"g","enabled":true,"source_type":{"path":"/p"},"label":"x"})"),
            "source_type: missing field `type` at line 1 column 52");
  EXPECT_EQ(refusal<BreadcrumbSource>(R"({"id":"g","enabled":true,"source_type":{"type":"gitrepo"},"label":"x"})"),
            "source_type.type: unknown variant `gitrepo`, expected one of `GitRepo`, `GitLogFile`, "
            "`BrowserHistory`, `IMessage`, `AppleHealthExport`, `SlackApi`, `Telegram`, `WhatsApp`, "
            "`ChatExportFile`, `Transactions` at line 1 column 56");
  EXPECT_EQ(refusal<BreadcrumbSource>(R"({"id":"g","enabled":true,"source_type":{"type":"GitRepo"},"label":"x"})"),
            "source_type: missing field `path` at line 1 column 57");
  EXPECT_EQ(refusal<BreadcrumbSource>(R"({"id":"g","enabled":"yes","source_type":{"type":"IMessage"},"label":"x"})"),
            "enabled: invalid type: string \"yes\", expected a boolean at line 1 column 25");
  EXPECT_EQ(refusal<BreadcrumbSource>(R"(["i","","",true,{"type":"IMessage"},"Messages"])"),
            "invalid length 6, expected struct BreadcrumbSource with 7 elements at line 1 column 47");
}

}  // namespace
}  // namespace qm::models
