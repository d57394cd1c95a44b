// Facts the page sets and background waiters read: whether the first-run
// screen is showing (in the application's state tables), and the product
// name the brand shows.
//
//   set_first_run_on_screen(app.tables, true);
//   auto showing = app.tables.shared<FirstRunShowing>();   // for a waiter's thread
#pragma once

#include <atomic>
#include <string_view>

#include "desktop-app/dispatch/app_context.h"

namespace qm::desktop {

struct FirstRunShowing {
  std::atomic<bool> on{false};
};

void set_first_run_on_screen(StateTables& tables, bool showing);  // one atomic exchange
bool first_run_on_screen(StateTables& tables);
std::string_view in_product_name();

}  // namespace qm::desktop
