#include "core-lib/daemon/routes/lwf_review_routes.h"

#include <atomic>
#include <filesystem>

#include <fmt/format.h>

#include "core-lib/daemon/routes/json_endpoints.h"
#include "core-lib/integrations/rounds/reviewer_run.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/lwf_companies/company_cache.h"

namespace qm::daemon {

services::ReviewPassSteps daemon_review_steps() {
  services::ReviewPassSteps steps;
  steps.reviewer = [](const std::filesystem::path& vault, const std::string& prompt) -> Result<std::string> {
    auto line = rounds::reviewer_command_line(prompt);
    if (!line) return std::unexpected(line.error());
    return rounds::run_reviewer(*line, vault);
  };
  steps.company_opt_out = [](const std::filesystem::path& vault, const decisions::review::CompanyIdentity& company) {
    auto text = [](const std::optional<std::string>& v) {
      return v ? std::optional<std::string_view>(*v) : std::nullopt;
    };
    return services::lwf_companies::company_marketing_opt_out(vault, services::lwf_companies::company_cache_dir(),
                                                              text(company.domain), text(company.market),
                                                              text(company.registry_id));
  };
  return steps;
}

namespace {

// A pass holds a thread of the blocking pool while its reviewer runs (up to
// its time limit); beyond these, other blocking routes would wait for it.
std::atomic<int> g_passes_running{0};

struct PassSlot {
  bool taken;
  PassSlot() : taken(g_passes_running.fetch_add(1) < kReviewPassesAtOnce) {}
  ~PassSlot() { g_passes_running.fetch_sub(1); }
};

}  // namespace

json::Value handle_lwf_review(const models::LwfReviewParams& params, const services::ReviewPassSteps& steps) {
  auto config = config::load_config();
  if (!config) return json_failure(config.error().display());
  if (config->quillmoor_path.empty()) return json_failure("No data folder configured (quillmoor_path is empty)");
  const std::filesystem::path vault(config->quillmoor_path);
  if (params.send_check.value_or(false)) return review_reply(services::review_send_check(vault, params.path, steps));
  const PassSlot slot;
  if (!slot.taken) {
    return json_failure(fmt::format(
        "the review pass could not start: {} reviews are running already; review again when one has answered",
        kReviewPassesAtOnce));
  }
  return review_reply(services::run_review_pass(vault, params.path, steps));
}

json::Value review_reply(Result<json::Value> result) {
  if (!result) return json_failure(result.error().display());
  json::Value o = json_ok();
  o["result"] = std::move(*result);
  return o;
}

namespace {

json::Value lwf_review_with_the_agent(const models::LwfReviewParams& params) {
  return handle_lwf_review(params, daemon_review_steps());
}

const RouteRow kLwfReview[] = {
    {http::Method::post, "/lwf/review", json_body_endpoint<models::LwfReviewParams, lwf_review_with_the_agent>,
     http::kDefaultBodyLimit, RoundReach::served},
};

}  // namespace

std::span<const RouteRow> lwf_review_routes() { return kLwfReview; }

}  // namespace qm::daemon
