#include "desktop-app/dispatch/first_run_flag.h"

#include <atomic>

#include "desktop-app/dispatch/edition_gate.h"

namespace qm::desktop {

namespace {
std::atomic<bool> g_first_run_on_screen{false};
}

void set_first_run_on_screen(bool showing) { g_first_run_on_screen.exchange(showing); }
bool first_run_on_screen() { return g_first_run_on_screen.load(); }
std::string_view in_product_name() { return build_product(); }

}  // namespace qm::desktop
