#include "core-lib/services/migrations/caption_requeue.h"

#include <fmt/core.h>

#include <vector>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/maintenance_jobs.h"
#include "core-lib/services/migrations/ledger.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/log.h"
#include "core/models/vault_layout.h"

namespace qm::migrations {
namespace {

constexpr std::string_view kCaptionRequeueLog = "quillmoor::services::migrations::caption_unreachable_retry";
constexpr std::string_view kCliTarget = "quillmoor::cli";
constexpr std::string_view kSwiftLmPrefix = "caption_error: 'Failed to generate caption: Failed to POST to SwiftLM";
constexpr std::string_view kOllamaPrefix =
    "caption_error: 'Failed to generate caption: Failed to send request to Ollama";

struct Frontmatter {
  std::vector<std::string_view> lines;
  std::string_view rest;  // from the line feed before the closing "---" on
};

std::optional<Frontmatter> frontmatter_lines(std::string_view text) {
  if (!text.starts_with("---\n")) return std::nullopt;
  const std::string_view after = text.substr(4);
  const std::size_t close = after.find("\n---");
  if (close == std::string_view::npos) return std::nullopt;
  Frontmatter fm;
  fm.rest = after.substr(close);
  std::string_view block = after.substr(0, close);
  for (;;) {
    const std::size_t nl = block.find('\n');
    fm.lines.push_back(block.substr(0, nl));
    if (nl == std::string_view::npos) break;
    block.remove_prefix(nl + 1);
  }
  return fm;
}

std::string compose(const std::vector<std::string>& lines, std::string_view rest) {
  std::string out = "---\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  out += rest;
  return out;
}

bool is_caption_error(std::string_view line) {
  return line.starts_with(kSwiftLmPrefix) || line.starts_with(kOllamaPrefix);
}

}  // namespace

std::optional<std::string> unreachable_caption_rule(std::string_view text) {
  auto fm = frontmatter_lines(text);
  if (!fm) return std::nullopt;
  bool error = false, failed = false;
  for (std::string_view line : fm->lines) {
    error = error || is_caption_error(line);
    failed = failed || line == "visual_status: failed";
  }
  if (!error || !failed) return std::nullopt;
  std::vector<std::string> out;
  for (std::string_view line : fm->lines) {
    if (is_caption_error(line)) continue;
    out.emplace_back(line == "visual_status: failed" ? std::string_view("visual_status: pending") : line);
  }
  return compose(out, fm->rest);
}

std::optional<std::string> processing_caption_rule(std::string_view text) {
  auto fm = frontmatter_lines(text);
  if (!fm) return std::nullopt;
  bool processing = false;
  for (std::string_view line : fm->lines) {
    if (line.starts_with("lock:")) return std::nullopt;
    processing = processing || line == "visual_status: processing";
  }
  if (!processing) return std::nullopt;
  std::vector<std::string> out;
  for (std::string_view line : fm->lines) {
    if (line == "status: processing") {
      out.emplace_back("status: pending");
    } else if (line == "visual_status: processing") {
      out.emplace_back("visual_status: pending");
    } else {
      out.emplace_back(line);
    }
  }
  return compose(out, fm->rest);
}

CaptionRequeueSpec unreachable_caption_spec() {
  return {kCaptionUnreachableRetry, "Failed to generate caption: Failed to", unreachable_caption_rule,
          "marked failed only because the caption runner was unreachable"};
}

CaptionRequeueSpec processing_caption_spec() {
  return {kCaptionProcessingRequeue, "visual_status: processing", processing_caption_rule,
          "left processing with no one holding them"};
}

Result<void> requeue_caption_notes(const CaptionRequeueSpec& spec) {
  auto config = config::load_config();
  if (!config) return fail(std::move(config.error()));
  if (migration_done(*config, spec.id)) return {};
  const std::size_t count = vault::requeue_notes_by_scan(models::registry_dir(*config), spec.match_text, spec.rewrite);
  log::info(kCaptionRequeueLog, "caption_unreachable_retry: {} photos {} are pending again", count, spec.description);
  auto saved = config::update_config([&spec](models::AppConfig& c) {
    mark_migration_done(c, spec.id);
    return true;
  });
  if (!saved) return fail(std::move(saved.error()));
  return {};
}

void caption_migration_task() {
  auto run = []() -> Result<void> {
    if (auto r = requeue_caption_notes(unreachable_caption_spec()); !r) return r;
    if (auto r = requeue_caption_notes(processing_caption_spec()); !r) return r;
    auto config = config::load_config();
    if (!config) return fail(std::move(config.error()));
    auto count = services::requeue_stuck_captions(index::registry_index_db_path(), models::registry_dir(*config));
    if (!count) return fail(std::move(count.error()));
    if (*count > 0) {
      log::info(kCaptionRequeueLog,
                "caption_unreachable_retry: {}: photos a stopped process was describing are pending again", *count);
    }
    return {};
  };
  if (auto r = run(); !r) log::warn(kCliTarget, "caption_unreachable_retry failed: {}", r.error().display());
}

}  // namespace qm::migrations
