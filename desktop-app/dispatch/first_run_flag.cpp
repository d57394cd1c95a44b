#include "desktop-app/dispatch/first_run_flag.h"

#include "desktop-app/dispatch/edition_gate.h"

namespace qm::desktop {

void set_first_run_on_screen(StateTables& tables, bool showing) { tables.get<FirstRunShowing>().on.exchange(showing); }
bool first_run_on_screen(StateTables& tables) { return tables.get<FirstRunShowing>().on.load(); }
std::string_view in_product_name() { return build_product(); }

}  // namespace qm::desktop
