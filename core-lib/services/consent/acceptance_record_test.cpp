#include "core-lib/services/consent/acceptance_record.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

decisions::AcceptanceRecord accepted_at(std::string stamp) {
  decisions::AcceptanceRecord record;
  record.accepted_at = std::move(stamp);
  return record;
}

void plant_record(const fs::path& vault, std::string_view text) {
  fs::create_directories(vault / ".tallyfern");
  std::ofstream(vault / ".tallyfern" / "browser-handover.json", std::ios::binary) << text;
}

TEST(AcceptanceRecord, OnlyAnAcceptanceThePersonsProgramsSealedCounts) {
  qm::testing::TempDir dir;
  const fs::path vault = dir / "vault";
  // Never asked, then an acceptance written by something else: not the person's.
  EXPECT_EQ(read_persons_acceptance_record(vault), std::nullopt);
  plant_record(vault, R"({"acceptedAt":"2026-01-01T00:00:00Z","declined":["a"]})");
  auto planted = read_persons_acceptance_record(vault);
  ASSERT_TRUE(planted);
  EXPECT_EQ(planted->accepted_at, std::nullopt);
  EXPECT_EQ(planted->declined, std::vector<std::string>{"a"});
  EXPECT_TRUE(read_acceptance_record_file(vault)->accepted_at);

  // A decline starts from the person's record: the planted acceptance goes.
  auto declined = change_acceptance_record(vault, [](const auto& now) {
    auto out = now.value_or(decisions::AcceptanceRecord{});
    out.declined.push_back("b");
    return out;
  });
  ASSERT_TRUE(declined && *declined);
  EXPECT_EQ((*declined)->declined, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_acceptance_record_file(vault)->accepted_at, std::nullopt);

  // The person's acceptance is sealed and reads back; a copy of the record
  // in another vault carries no seal there.
  auto accepted = change_acceptance_record(vault, [](const auto&) { return accepted_at("2026-02-02T00:00:00Z"); });
  ASSERT_TRUE(accepted && *accepted);
  EXPECT_EQ((*accepted)->accepted_at, "2026-02-02T00:00:00Z");
  const fs::path other = dir / "other";
  plant_record(other, platform::read_file(acceptance_record_path(vault)).value());
  EXPECT_EQ(read_persons_acceptance_record(other)->accepted_at, std::nullopt);
  // Another stamp written over the sealed one is not sealed by it.
  plant_record(vault, R"({"acceptedAt":"2026-03-03T00:00:00Z"})");
  EXPECT_EQ(read_persons_acceptance_record(vault)->accepted_at, std::nullopt);
}

TEST(AcceptanceRecord, FailuresNameTheFolderOrTheFile) {
  qm::testing::TempDir dir;
  const auto keep = [](const auto& now) { return now.value_or(decisions::AcceptanceRecord{}); };
  // The vault is a file: its settings folder cannot be made.
  const fs::path file_vault = dir.write("plain", "x");
  auto no_folder = change_acceptance_record(file_vault, keep);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().step, AcceptanceChangeFailure::Step::folder);
  EXPECT_TRUE(no_folder.error().text.starts_with("could not make " + (file_vault / ".tallyfern").string() + ": "))
      << no_folder.error().text;

  // A link planted at the record's place is not written through.
  const fs::path vault = dir / "linked";
  fs::create_directories(vault / ".tallyfern");
  const fs::path target = dir.write("elsewhere.json", "keep");
  fs::create_symlink(target, vault / ".tallyfern" / "browser-handover.json");
  auto linked = change_acceptance_record(vault, keep);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().step, AcceptanceChangeFailure::Step::write);
  EXPECT_EQ(linked.error().text,
            "could not record it in " + (vault / ".tallyfern" / "browser-handover.json").string() + ": it is a link");
  EXPECT_EQ(platform::read_file(target).value(), "keep");
}

}  // namespace
}  // namespace qm::services
