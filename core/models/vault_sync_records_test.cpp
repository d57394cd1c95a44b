#include "core/models/vault_sync_records.h"

#include <gtest/gtest.h>

#include "core/models/record_tables.h"
#include "core/models/wakeup_record.h"

namespace qm::models {
namespace {

using testing::read_ok;
using testing::refusal;

TEST(VaultSyncRecords, WrittenInDeclarationOrderOrAsAValue) {
  VaultSyncSnapshot snapshot{true, false, VaultRepoStatus{"main", {}, 3, 1, 0, 0, "abc123"}, "2026-03-01T10:00:00Z", {},
                             {},   {}};
  std::string text = codec::to_json_text(snapshot);
  EXPECT_EQ(text, R"({"commit_enabled":true,"push_enabled":false,"repo":{"branch":"main","remote_url":null,"dirty":3,)"
                  R"("ahead":1,"behind":0,"conflicts":0,"head":"abc123"},"last_commit_at":"2026-03-01T10:00:00Z",)"
                  R"("last_push_at":null,"last_pull_at":null,"last_error":null})");
  EXPECT_EQ(read_ok<VaultSyncSnapshot>(text), snapshot);
  SyncNowReport report{"Committed 3 files", snapshot};
  EXPECT_EQ(json::to_text(codec::to_json_value(report)),
            R"({"outcome":"Committed 3 files","vault_sync":{"commit_enabled":true,"last_commit_at":)"
            R"("2026-03-01T10:00:00Z","last_error":null,"last_pull_at":null,"last_push_at":null,)"
            R"("push_enabled":false,"repo":{"ahead":1,"behind":0,"branch":"main","conflicts":0,"dirty":3,)"
            R"("head":"abc123","remote_url":null}}})");

  EXPECT_EQ(read_ok<VaultSyncSnapshot>(R"({"commit_enabled":false,"push_enabled":false,"repo":{"dirty":0,)"
                                       R"("ahead":0,"behind":0,"conflicts":0}})"),
            VaultSyncSnapshot{});
  EXPECT_EQ(refusal<VaultSyncSnapshot>(R"({"commit_enabled":false,"push_enabled":false,"repo":{"dirty":0}})"),
            "repo: missing field `ahead` at line 1 column 63");
  EXPECT_EQ(refusal<VaultRepoStatus>(R"({"dirty":-1,"ahead":0,"behind":0,"conflicts":0})"),
            "dirty: invalid value: integer `-1`, expected u64 at line 1 column 11");
  EXPECT_EQ(refusal<VaultSyncSnapshot>(R"([true,true])"),
            "invalid length 2, expected struct VaultSyncSnapshot with 7 elements at line 1 column 11");
  EXPECT_EQ(refusal<VaultRepoStatus>(R"([null,null,0,0,0,0])"),
            "invalid length 6, expected struct VaultRepoStatus with 7 elements at line 1 column 19");
}

TEST(WakeupRecord, KeysLeftOutWhenEmpty) {
  Wakeup w{"w1", "2025-03-07T09:30", Repeat::once, "monthly", {}, "Close March", "2025-03-01T08:00:00Z", {}, {}, {},
           false};
  EXPECT_EQ(codec::to_json_text(w),
            R"({"id":"w1","at":"2025-03-07T09:30","repeat":"once","cadence":"monthly","instruction":"Close March",)"
            R"("created_at":"2025-03-01T08:00:00Z"})");
  w.auto_ = true;
  w.map = "market";
  w.last_fired = "2025-03-07T09:30";
  EXPECT_EQ(json::to_text(codec::to_json_value(w)),
            R"({"at":"2025-03-07T09:30","auto":true,"cadence":"monthly","created_at":"2025-03-01T08:00:00Z",)"
            R"("id":"w1","instruction":"Close March","last_fired":"2025-03-07T09:30","map":"market",)"
            R"("repeat":"once"})");
  EXPECT_EQ(read_ok<Wakeup>(codec::to_json_text(w)), w);
  std::string words;
  for (Repeat r : {Repeat::once, Repeat::daily, Repeat::weekly, Repeat::monthly}) words += codec::to_json_text(r);
  EXPECT_EQ(words, R"("once""daily""weekly""monthly")");
}

}  // namespace
}  // namespace qm::models
