// Process-wide facts the page sets and background waiters read: whether the
// first-run screen is showing, and the product name the brand shows.
#pragma once

#include <string_view>

namespace qm::desktop {

void set_first_run_on_screen(bool showing);  // one atomic exchange
bool first_run_on_screen();
std::string_view in_product_name();

}  // namespace qm::desktop
