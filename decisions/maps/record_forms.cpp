#include "decisions/maps/record_forms.h"

namespace qm::decisions::maps {

Result<PassOutput> read_pass_output(json::Value value) { return codec::read_from_value<PassOutput>(std::move(value)); }
Result<Checked> read_checked(json::Value value) { return codec::read_from_value<Checked>(std::move(value)); }
Result<Doubt> read_doubt(json::Value value) { return codec::read_from_value<Doubt>(std::move(value)); }
Result<Message> read_message(json::Value value) { return codec::read_from_value<Message>(std::move(value)); }
Result<Workspace> read_workspace(json::Value value) { return codec::read_from_value<Workspace>(std::move(value)); }
Result<std::vector<Message>> read_message_list(json::Value value) {
  return codec::read_from_value<std::vector<Message>>(std::move(value));
}
Result<std::vector<Workspace>> read_workspace_list(json::Value value) {
  return codec::read_from_value<std::vector<Workspace>>(std::move(value));
}

}  // namespace qm::decisions::maps
