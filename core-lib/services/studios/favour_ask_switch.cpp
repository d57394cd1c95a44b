#include "core-lib/services/studios/favour_ask_switch.h"

#include <fmt/core.h>

#include <chrono>
#include <system_error>

#include "codec/yaml_codec.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/studios/favour_asks.h"
#include "base/atomic_write.h"
#include "base/frontmatter.h"
#include "base/rfc3339.h"

namespace qm::services {

Result<void> silence_favour_asks(const std::filesystem::path& vault, bool silenced, std::string_view reason) {
  const std::string now = base::now_utc_text();
  auto config = config::update_config([&](models::AppConfig& c) {
    c.fennick_asks.silenced = silenced;
    c.fennick_asks.silenced_at = silenced ? std::optional<std::string>(now) : std::nullopt;
    c.fennick_asks.silenced_reason = silenced ? std::optional<std::string>(reason) : std::nullopt;
    return true;
  });
  if (!config) return std::unexpected(config.error());

  models::AskLedger ledger = read_ask_ledger(vault);
  ledger.silenced = silenced;
  ledger.silenced_at = config->fennick_asks.silenced_at;
  ledger.silenced_reason = config->fennick_asks.silenced_reason;
  auto yaml = codec::to_yaml_text(ledger);
  if (!yaml) return fail(yaml.error());
  const std::filesystem::path path = asks_ledger_path(vault);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(fmt::format("could not make {}: {}", path.parent_path().string(), ec.message()));
  return base::write_file_atomically(path, base::compose_markdown(*yaml, asks_ledger_body(ledger)));
}

}  // namespace qm::services
