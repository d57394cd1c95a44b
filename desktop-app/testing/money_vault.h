// Test support: a household-money build over a temporary vault that the
// money screens read (the household's own books chosen, no "later" held,
// no first-run hand-over), with a private HOME and data folder; everything
// is put back when the test ends.
//
//   class MyMoneyTest : public testing_money::MoneyVaultTest {};
//   write("Notes/money/ledger.md", "...");
//   auto [ok, text] = call("money_home", R"({"locale":"sv"})");
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "core-lib/runtime/async.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/money/money_books.h"
#include "desktop-app/money/money_catch_up.h"
#include "desktop-app/money/money_round.h"
#include "desktop-app/testing/open_window.h"
#include "desktop-app/testing/test_app.h"
#include "desktop-app/shell/null_shell.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop::testing_money {

class MoneyVaultTest : public ::testing::Test {
 protected:
  MoneyVaultTest() {
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    env_.set("HOME", (dir_.path() / "home").string());
    std::filesystem::create_directories(vault_ / ".tallyfern");
    std::filesystem::create_directories(vault_ / "Registry/me/questions");
    const std::string v = vault_.string();
    const char* argv[] = {"fennick_windows", "--vault", v.c_str()};
    choose_vault_from_args(3, argv);
  }
  ~MoneyVaultTest() override { choose_vault_from_args(0, nullptr); }

  std::pair<bool, std::string> call(std::string name, std::string json = "{}") {
    return call_command(dispatcher_, std::move(name), std::move(json), std::chrono::seconds(20));
  }
  void write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((vault_ / rel).parent_path());
    std::ofstream(vault_ / rel, std::ios::binary) << text;
  }

  qm::testing::ScopedEnv env_;
  qm::testing::TempDir dir_;
  std::filesystem::path vault_ = dir_.path() / "vault";
  NullShell shell_;
  runtime::Runtime rt_{2};
  daemon::Owned owned_;
  pty::Session session_;
  tray::Shown shown_;
  AppContext app_{shell_, rt_, owned_, session_, shown_, "Pennyrook"};
  Dispatcher dispatcher_{app_};
};

}  // namespace qm::desktop::testing_money
