#include "core-lib/daemon/routes/skill_seeds_routes.h"

#include <fmt/core.h>

#include <algorithm>
#include <system_error>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/vault/skill_seeds.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/fs_error.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/models/round_bodies.h"
#include "codec/codec.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {
namespace fs = std::filesystem;

namespace {}  // namespace

json::Value handle_skill_seeds() {
  Result<models::AppConfig> config = config::load_config();
  models::SkillSeedsView view;
  for (const services::Seed& seed : services::list_skill_seeds(services::kSkillSeedBrand)) {
    bool installed = false;
    if (config) {
      std::error_code ec;
      installed =
          fs::is_regular_file(fs::path(config->quillmoor_path) / ".claude" / "skills" / seed.id / "SKILL.md", ec) &&
          !ec;
    }
    view.seeds.push_back(
        codec::to_json_value(models::SkillSeedEntry{.id = seed.id,
                                                    .title = seed.title,
                                                    .description = seed.description,
                                                    .sort_order = static_cast<std::int64_t>(seed.sort_order),
                                                    .installed = installed}));
  }
  return codec::to_json_value(view);
}

json::Value handle_skill_seeds_shape(std::string_view id) {
  const std::vector<services::Seed> seeds = services::list_skill_seeds(services::kSkillSeedBrand);
  const auto seed = std::ranges::find_if(seeds, [&](const services::Seed& s) { return s.id == id; });
  if (seed == seeds.end()) return api_failure(fmt::format("no skill `{}` for this app", id));
  Result<models::AppConfig> config = config::load_config();
  if (!config) return api_failure("could not read the config");
  const fs::path vault(config->quillmoor_path);
  if (auto refused = services::consent_gate_response(vault)) return std::move(*refused);
  const std::string relative = fmt::format(".tmp/skill-seed-{}.md", seed->id);
  const std::string text = base::fill_app_cli_placeholder(seed->body, base::kDaemonProgramName);
  // The vault's .tmp folder or the file may be a planted link: written only
  // where the fence admits, never through a link that leads out.
  if (auto written = services::VaultFence::from_config(*config).write_file(vault / relative, text); !written) {
    return api_failure(fmt::format("could not write {}: {}", relative, written.error().display()));
  }
  const std::optional<std::string> agent = agents::find_agent_cli();
  if (!agent) return api_failure(agents::agent_not_installed_message());
  auto session = agents::open_interactive_session(*agent, vault, services::skill_seed_prompt(relative), false);
  if (!session) return api_failure(session.error().display());
  return codec::to_json_value(models::ShapeSessionReply{.session = *session});
}

namespace {

const RouteRow kSkillSeeds[] = {
    {http::Method::get, models::routes::kSkillSeedsView.path,
     [](const HandlerContext&) {
       http::Endpoint e{[](http::Request&) { return json_value_reply(handle_skill_seeds()); }};
       e.blocking = true;
       return e;
     }},
    {http::Method::post, models::routes::kSkillSeedShape.path,
     [](const HandlerContext&) {
       // Starting the session waits on tmux and the agent: the blocking pool.
       http::Endpoint e{[](http::Request& r) -> http::Reply {
                          auto body = http::read_json_body<models::ShapeBody>(r);
                          if (!body) return std::move(body.error());
                          return json_value_reply(handle_skill_seeds_shape(body->id));
                        },
                        http::BodyUse::json};
       e.blocking = true;
       return e;
     }},
};

}  // namespace

std::span<const RouteRow> skill_seed_routes() { return kSkillSeeds; }

}  // namespace qm::daemon
