// Test support: the application's managed state over a shell of the test's
// choosing (NullShell unless named), as main.cpp builds it, for a fixture
// to inherit or a test to hold.
//
//   class MyTest : public ::testing::Test, protected TestApp<> {
//     Dispatcher dispatcher{app};
//   };
#pragma once

#include "core-lib/runtime/async.h"
#include "desktop-app/core/app_context.h"
#include "desktop-app/shell/null_shell.h"

namespace qm::desktop {

template <class ShellType = NullShell>
struct TestApp {
  ShellType shell;
  runtime::Runtime rt{2};
  daemon::Owned owned;
  pty::Session session;
  tray::Shown shown;
  AppContext app{shell, rt, owned, session, shown, "Tallyfern"};
};

}  // namespace qm::desktop
