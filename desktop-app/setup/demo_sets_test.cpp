#include "desktop-app/setup/demo_sets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/services/demo_dataset/dataset_addresses.h"
#include "core-lib/services/testing/hosted_data_standin.h"
#include "decisions/desktop_choices.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/windows/vault_windows.h"
#include "desktop-app/testing/served_vault_test_support.h"
#include "desktop-app/testing/open_window.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

TEST(DemoOffer, ThePlacementsWordsAndWeights) {
  EXPECT_EQ(json::to_text(codec::to_json_value(*demo_offer("first_run"))),
            R"({"accept":"Show me","declinable":true,"decline":"No thanks","prominent":false,"question":"No business )"
            R"(set up yet? I can put a made-up company's months in here — invented books, their own set, nothing of )"
            R"(yours touched.","reassurance":null})");
  EXPECT_EQ(json::to_text(codec::to_json_value(*demo_offer("empty_books"))),
            R"({"accept":"Show me","declinable":false,"decline":"No thanks","prominent":true,"question":"No business )"
            R"(set up yet, or just want to see how it goes? I can put a made-up company's months in here.",)"
            R"("reassurance":"They arrive as their own set of books, invented. Nothing of yours is touched."})");
  EXPECT_EQ(demo_offer("empty_home").error().display(), "unknown placement empty_home");
}

// The real daemon's /demo/provision over a mirror of the demo dataset.
class DemoProvision : public ServedVault {
 protected:
  void mirror(std::string_view manifest) {
    const std::string repo = "host/quillmoor-ai/demo-identities/main/fixtures/fennickai/period-close/";
    fs::remove(dir_.path() / (repo + "MANIFEST.txt"));
    dir_.write(repo + "MANIFEST.txt", std::string(manifest));
    dir_.write(repo + "Notes/bookkeeping/2025-05/summary.md", "# May\n");
    dir_.write(repo + "Registry/me/identity.md", "---\nentity_type: identity\n---\n");
  }
};

TEST_F(DemoProvision, TheMadeUpMonthIsSetUpAndItsVaultOpened) {
  mirror(
      "fixtures/fennickai/period-close/Notes/bookkeeping/2025-05/summary.md\n"
      "fixtures/fennickai/period-close/Registry/me/identity.md\n");
  qm::testing::HostedDataStandin host("dataset", dir_.path() / "host-run", dir_.path() / "host");
  env_.set(std::string(services::demo::kDatasetRawUrlVariable), host.url() + "/raw");
  env_.set(std::string(services::demo::kDatasetMediaUrlVariable), host.url());
  env_.set("HOME", (dir_.path() / "home").string());
  const fs::path demo = dir_.path() / "home/Tallyfern Demo";
  const fs::path record = fakes::window_already_open(demo);
  const std::size_t before = fakes::times_brought_forward(demo);

  auto answer = provision_demo();
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->vault, demo.string());
  EXPECT_EQ(fakes::times_brought_forward(demo), before + 1);
  EXPECT_TRUE(is_vault_dir(demo));

  // The daemon's refusal keeps its reason.
  mirror("../escape.md\n");
  EXPECT_EQ(provision_demo().error().display(),
            "Couldn't set the demo up: could not fetch the demo dataset: ../escape.md: not a relative path inside the "
            "dataset. Your own books are unaffected.");
  EXPECT_EQ(fakes::times_brought_forward(demo), before + 1);

  fs::remove(port_file_);
  EXPECT_EQ(provision_demo().error().display(),
            "Couldn't set the demo up: the daemon is not running yet. Your own books are unaffected.");
  fs::remove(record);
}

TEST_F(DemoProvision, TheMadeUpHouseholdIsKnownByItsMarker) {
  EXPECT_FALSE(demo_household_if_present(vault_));
  fs::create_directories(vault_ / ".pennyrook");
  std::ofstream(vault_ / ".pennyrook/demo-household") << "";
  EXPECT_TRUE(demo_household_if_present(vault_));
}

}  // namespace
}  // namespace qm::desktop
