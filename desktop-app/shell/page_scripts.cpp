#include "desktop-app/shell/page_scripts.h"

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "base/text.h"

namespace qm::desktop {

namespace {

std::string valid_utf8(std::string text) {
  return base::is_valid_utf8(text) ? std::move(text) : base::lossy_utf8(text);
}

}  // namespace

std::string answer_script(std::uint64_t call_id, bool ok, std::string_view answer) {
  const std::string value = ok ? std::string(answer) : json::to_text(json::Value(std::string(answer)));
  return valid_utf8("window.__FENNICK_ANSWER__(" + std::to_string(call_id) + "," + (ok ? "true," : "false,") + value +
                    ")");
}

std::optional<std::string> event_script(std::string_view name, std::string_view payload_json) {
  const std::string payload = valid_utf8(std::string(payload_json));
  if (!json::check(payload)) return std::nullopt;
  return valid_utf8("window.__FENNICK_EVENT__ && window.__FENNICK_EVENT__(" +
                    json::to_text(json::Value(std::string(name))) + "," + payload + ")");
}

}  // namespace qm::desktop
