#include "core-lib/integrations/agents/persisted_list.h"

#include "core-lib/utils/rfc3339.h"

namespace qm::agents {

std::string local_rfc3339(std::time_t at) { return utils::local_rfc3339_seconds(at); }

}  // namespace qm::agents
