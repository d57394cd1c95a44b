#include "core-lib/daemon/routes/setup_routes.h"

#include <fmt/core.h>

#include <ctime>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/setup/setup_set_cards.h"
#include "core-lib/services/setup/week_setup.h"
#include "base/edition_in_force.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core/models/bookkeeping_bodies.h"
#include "core/models/vault_layout.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {
namespace {

// The current local time in RFC 3339 form, with its offset.
std::string local_rfc3339_now() { return base::local_rfc3339_seconds(base::unix_now()); }

// "team" and "project" ask for a team's list; every other word, and none,
// for a business's.
decisions::HelpListKind set_kind(const std::optional<std::string>& list) {
  return decisions::area_kind_word(list.value_or("business")) == decisions::HelpListKind::team
             ? decisions::HelpListKind::team
             : decisions::HelpListKind::business;
}

}  // namespace

json::Value handle_sets_post(const models::AddSetBody& body, base::Edition edition) {
  auto config = config::load_config();
  if (!config) return api_failure(config.error().display());
  if (!config->active_identity_id || base::trim(*config->active_identity_id).empty())
    return api_failure("no active identity to ask the list card under");
  const auto questions = models::registry_dir(*config) / *config->active_identity_id / "questions";
  auto made = services::write_setup_set_card(config->quillmoor_path, edition, questions, body.name, set_kind(body.list),
                                             local_rfc3339_now());
  if (!made) return api_failure(made.error().message());
  return codec::to_json_value(
      models::AddSetReply{.card = made->card.string(),
                          .set = {.name = std::string(base::trim(body.name)), .slug = made->set.stem().string()}});
}

json::Value handle_hy_help_list(base::Edition edition) {
  return api_failure(fmt::format("{} has no list", base::edition_display_name(edition)));
}

std::string handle_week_setup(base::Edition edition) {
  auto config = config::load_config();
  if (!config) return json::to_text(api_failure(config.error().display()));
  auto set_up = services::set_up_week_ahead(config->quillmoor_path, edition, services::local_now());
  if (!set_up) return json::to_text(api_failure(set_up.error().message()));
  // The set-up's keys in their own order, which a value would sort.
  return codec::to_json_text(models::WeekSetupReply{.set_up = std::move(*set_up)});
}

namespace {

constexpr RouteRow kSetup[] = {
    {http::Method::post, models::routes::kAddSet.path,
     [](const HandlerContext&) {
       http::Endpoint e{[](http::Request& r) -> http::Reply {
                          auto body = http::read_json_body<models::AddSetBody>(r);
                          if (!body) return std::move(body.error());
                          return json_value_reply(handle_sets_post(*body, base::edition_in_force()));
                        },
                        http::BodyUse::json};
       e.blocking = true;
       return e;
     }},
    {http::Method::get, models::routes::kHelpListView.path,
     [](const HandlerContext&) {
       return http::Endpoint{
           [](http::Request&) { return json_value_reply(handle_hy_help_list(base::edition_in_force())); }};
     }},
    {http::Method::post, models::routes::kHelpListSave.path,
     [](const HandlerContext&) {
       // The body is decoded (a bad one is refused) and not used.
       return http::Endpoint{[](http::Request& r) -> http::Reply {
                               auto body = http::read_json_body<models::HelpListSaveBody>(r);
                               if (!body) return std::move(body.error());
                               return json_value_reply(handle_hy_help_list(base::edition_in_force()));
                             },
                             http::BodyUse::json};
     }},
    {http::Method::post, models::routes::kWeekSetup.path,
     [](const HandlerContext&) {
       http::Endpoint e{[](http::Request&) { return http::Reply::json(handle_week_setup(base::edition_in_force())); }};
       e.blocking = true;
       return e;
     }},
};

}  // namespace

std::span<const RouteRow> setup_routes() { return kSetup; }

}  // namespace qm::daemon
