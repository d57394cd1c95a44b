#include "stand-ins/vudu/scenario.h"

#include "stand-ins/common/script.h"

namespace qm::vudu {

Result<Scenario> load_scenario() { return standin::load_script<Scenario>("VUDU_SCRIPT"); }

}  // namespace qm::vudu
