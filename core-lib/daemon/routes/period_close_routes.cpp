#include "core-lib/daemon/routes/period_close_routes.h"

#include <filesystem>
#include <optional>
#include <string>

#include "codec/codec.h"
#include "core-lib/daemon/routes/json_endpoints.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/period_close/period_close_actions.h"
#include "core-lib/services/period_close/period_close_views.h"
#include "base/text.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace fs = std::filesystem;

namespace {

// Failures show as they display, causes included, except where a route
// answers with the error's own message alone.
enum class Text { display, message };
std::string text_of(const Error& error, Text text) { return text == Text::display ? error.display() : error.message(); }

template <class T>
json::Value done_or_failure(const Result<T>& result, Text text = Text::display) {
  return result ? codec::to_json_value(models::DoneReply{}) : json_failure(text_of(result.error(), text));
}

// A text that is absent or only white space counts as not given.
std::optional<std::string> given(const std::optional<std::string>& text) {
  if (!text || base::trim(*text).empty()) return std::nullopt;
  return text;
}

bool blank(std::string_view text) { return base::trim(text).empty(); }

// The vault root, or the configuration's failure as the answer.
std::expected<fs::path, json::Value> vault_root(Text text = Text::display) {
  auto config = config::load_config();
  if (!config) return std::unexpected(json_failure(text_of(config.error(), text)));
  return fs::path(config->quillmoor_path);
}

}  // namespace

json::Value handle_period_close_run_status(const models::RunStatusBody& body) {
  if (body.period.empty() || body.status.empty()) return json_failure("period and status are required");
  auto vault = vault_root();
  if (!vault) return std::move(vault.error());
  return done_or_failure(services::set_period_close_run_status(*vault, given(body.books), body.period, body.status,
                                                               given(body.activity), services::kMarkedSentNote));
}

json::Value handle_period_close_run_close(const models::RunCloseBody& body) {
  if (body.period.empty()) return json_failure("period is required");
  auto vault = vault_root();
  if (!vault) return std::move(vault.error());
  const std::string note = given(body.note).value_or(std::string(services::kClosedOutsideNote));
  return done_or_failure(services::close_period_outside(*vault, given(body.books), body.period, note));
}

json::Value handle_period_close_material_status(const models::MaterialStatusBody& body) {
  if (body.period.empty() || body.line_key.empty()) return json_failure("period and line_key are required");
  auto vault = vault_root();
  if (!vault) return std::move(vault.error());
  return done_or_failure(
      services::write_period_close_material_status(*vault, given(body.books), body.period, body.line_key, body.status));
}

json::Value handle_period_close_run_correspondence(const models::CorrespondenceBody& body) {
  if (body.period.empty() || blank(body.text)) return json_failure("period and text are required");
  auto vault = vault_root(Text::message);
  if (!vault) return std::move(vault.error());
  const std::string kind = blank(body.kind) ? std::string("Note") : std::string(base::trim(body.kind));
  return done_or_failure(
      services::write_accountant_correspondence(*vault, given(body.books), body.period, kind, body.text),
      Text::message);
}

json::Value handle_fennick_asks_outcome(const models::AskOutcomeBody& body) {
  const std::string outcome(base::trim(body.outcome));
  if (blank(body.period) || outcome.empty()) return json_failure("period and outcome are required");
  auto vault = vault_root();
  if (!vault) return std::move(vault.error());
  return done_or_failure(services::record_favour_ask_outcome(*vault, body.period, outcome));
}

namespace {

// {"ok": true} with what `fill` adds from the vault, or the configuration's
// failure.
template <class Fill>
json::Value view_of_vault(Text text, Fill fill) {
  auto vault = vault_root(text);
  if (!vault) return std::move(vault.error());
  json::Value o = json_ok();
  fill(*vault, o);
  return o;
}

}  // namespace

json::Value handle_period_close_runs() {
  return view_of_vault(Text::message, [](const fs::path& vault, json::Value& o) {
    o["runs"] = codec::to_json_value(services::list_period_close_runs(vault));
  });
}

json::Value handle_period_close_round() {
  return view_of_vault(Text::display, [](const fs::path& vault, json::Value& o) {
    auto round = services::read_period_close_round(vault);
    o["round"] = round ? codec::to_json_value(*round) : json::Value();
    o["scope"] = codec::to_json_value(services::period_close_scope(services::list_period_close_runs(vault)));
  });
}

json::Value handle_period_close_books() {
  return view_of_vault(Text::message, [](const fs::path& vault, json::Value& o) {
    o["books"] = codec::to_json_value(services::bookkeeping_set_summaries(vault));
  });
}

json::Value handle_sets_get() {
  return view_of_vault(Text::display, [](const fs::path& vault, json::Value& o) {
    o["kind"] = "bookkeeping";
    o["file"] = "Notes/bookkeeping/books";
    o["unnamed_set_stays"] = false;
    o["sets"] = codec::to_json_value(services::bookkeeping_set_summaries(vault));
  });
}

json::Value handle_week() { return json_failure("Tallyfern does not run workstreams"); }

namespace {

const RouteRow kPeriodClose[] = {
    {http::Method::post, models::routes::kRunStatus.path,
     json_body_endpoint<models::RunStatusBody, handle_period_close_run_status>},
    {http::Method::post, "/period-close/run/close",
     json_body_endpoint<models::RunCloseBody, handle_period_close_run_close>},
    {http::Method::post, models::routes::kMaterialStatus.path,
     json_body_endpoint<models::MaterialStatusBody, handle_period_close_material_status>},
    {http::Method::post, models::routes::kCorrespondence.path,
     json_body_endpoint<models::CorrespondenceBody, handle_period_close_run_correspondence>},
    {http::Method::post, "/fennick/asks/outcome",
     json_body_endpoint<models::AskOutcomeBody, handle_fennick_asks_outcome>},
    {http::Method::get, models::routes::kPeriodCloseRunsView.path, json_endpoint<handle_period_close_runs>},
    {http::Method::get, "/period-close/round", json_endpoint<handle_period_close_round>},
    {http::Method::get, "/period-close/books", json_endpoint<handle_period_close_books>},
    {http::Method::get, "/sets", json_endpoint<handle_sets_get>},
    {http::Method::get, models::routes::kWeekView.path, json_endpoint<handle_week>},
};

}  // namespace

std::span<const RouteRow> period_close_routes() { return kPeriodClose; }

}  // namespace qm::daemon
