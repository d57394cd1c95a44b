// The native shell family's commands through the dispatcher.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/testing/test_app.h"

namespace qm::desktop {
namespace {

// A shell with one window, "main", that counts how often it was raised.
class OneWindowShell : public NullShell {
 public:
  bool show_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    shown_.emplace_back(label);
    return label == "main";
  }
  std::vector<std::string> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> shown_;
};

class NativeShellCommands : public ::testing::Test, protected TestApp<OneWindowShell> {
 protected:
  Dispatcher dispatcher_{app};
};

TEST_F(NativeShellCommands, TheDictationPageBringsTheMainWindowToTheFront) {
  app.product = "Tallyfern";
  EXPECT_EQ(call_command(dispatcher_, "tw_bring_to_front"),
            std::pair(false, std::string("tw_bring_to_front is a Tonewell command, and this is Tallyfern")));
  EXPECT_TRUE(shell.shown().empty());
  app.product = "Tonewell";
  EXPECT_EQ(call_command(dispatcher_, "tw_bring_to_front"), std::pair(true, std::string("null")));
  EXPECT_EQ(shell.shown(), std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace qm::desktop
