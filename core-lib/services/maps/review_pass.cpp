#include "core-lib/services/maps/review_pass.h"

#include <algorithm>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/maps/map_notes.h"
#include "core-lib/services/maps/review_store.h"
#include "core-lib/services/maps/reviewer_prompts.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/rfc3339.h"
#include "decisions/card_frontmatter.h"
#include "decisions/lwf_review/outgoing_secrets.h"
#include "decisions/lwf_review/pass_record.h"
#include "decisions/maps/map_records.h"
#include "decisions/text_rules.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::services {

namespace fs = std::filesystem;
namespace review = decisions::review;

namespace {

constexpr std::string_view kMapsPrefix = "Notes/lurewell/maps/";
constexpr std::uint64_t kMaxRecordBytes = 4 * 1024 * 1024;
constexpr std::string_view kKindFolders[] = {"drafts", "bookings", "campaigns", "crm-writes"};

// Where the record lies: a backslash in the path breaks folders as "/" does
// (the check of the path reads it so).
fs::path record_file(const fs::path& vault, std::string_view path) {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return vault / fs::path(slashed);
}

// The fence of the vault: its folders as the configuration places them.
VaultFence record_fence(const fs::path& vault) {
  auto config = config::load_config();
  if (config && fs::path(config->quillmoor_path) == vault) return VaultFence::from_config(*config);
  return VaultFence({vault});
}

// The record as text, read only where the fence admits it (a link out of the
// vault is not followed) and only when it is a regular file of a sane size.
Result<std::string> read_record(const fs::path& vault, std::string_view path) {
  auto admitted = record_fence(vault).admit(record_file(vault, path), FenceAct::read);
  auto text = admitted ? platform::read_regular_file(*admitted, kMaxRecordBytes) : Result<std::string>(qm::fail(""));
  if (!text) return qm::fail(fmt::format("cannot read {}", path));
  return std::move(*text);
}

std::string now_of(const ReviewPassSteps& steps) { return steps.now ? steps.now() : review_timestamp(); }

std::string home_of(const ReviewPassSteps& steps) {
  if (!steps.home.empty()) return steps.home;
  const auto home = platform::home_folder();
  return home ? home->generic_string() : std::string();
}

json::Value blocked_reply(std::string reason) {
  json::Value reply = json::Value::object();
  reply["status"] = "blocked";
  reply["blocked"] = std::move(reason);
  return reply;
}

// A record that must not go out at all: the reason, before any reviewer runs.
std::optional<std::string> block_reason(const fs::path& vault, std::string_view record,
                                        const review::ReviewTarget& target, const decisions::maps::MapRecords& map,
                                        std::string_view today, const ReviewPassSteps& steps) {
  if (const auto* asset = std::get_if<review::AssetTarget>(&target))
    return review::check_asset_draft(map, record, asset->name, today);
  const std::string& party = std::get<review::PartyTarget>(target).name;
  if (auto finding = review::check_party_contact(map, party, today)) return finding;
  if (review::review_record_kind(record) != review::RecordKind::Draft) return std::nullopt;
  if (auto finding = review::check_first_touch(map, party)) return finding;
  const auto company = review::company_behind_party(map, party);
  if (company && steps.company_opt_out && steps.company_opt_out(vault, *company) == true)
    return fmt::format("{} has opted out of marketing, so no message goes to `{}`", company->name, party);
  return std::nullopt;
}

std::string reviewer_prompt(std::string_view path, std::string_view slug, std::string_view record,
                            const review::ReviewTarget& target, std::string_view today) {
  if (const auto* party = std::get_if<review::PartyTarget>(&target))
    return party_review_prompt({.record = path, .map = slug, .name = party->name, .today = today}, brand_moves());
  const std::string channel = decisions::frontmatter_field(record, "channel").value_or("");
  return asset_review_prompt(
      {.record = path, .map = slug, .name = std::get<review::AssetTarget>(target).name, .today = today}, channel);
}

// Writes the reviewed text over the record: a new temporary file beside it,
// created exclusively and never through a link, renamed over it, and only
// where the vault's fence admits the record.
Result<void> replace_record(const fs::path& vault, std::string_view path, std::string_view text) {
  if (auto written = record_fence(vault).write_file(record_file(vault, path), text); !written)
    return qm::fail(written.error().context(fmt::format("cannot replace {}", path)));
  return {};
}

}  // namespace

std::string review_timestamp() {
  std::string text = base::local_minute_text(base::unix_now());
  std::replace(text.begin(), text.end(), ' ', 'T');
  return text;
}

Result<std::string> review_record_map(std::string_view path) {
  std::string shown(path);
  std::replace(shown.begin(), shown.end(), '\\', '/');
  const std::vector<std::string_view> pieces = decisions::split_on(shown, '/');
  const bool bad_piece =
      std::any_of(pieces.begin(), pieces.end(), [](std::string_view p) { return p.empty() || p == ".."; });
  if (bad_piece || !shown.ends_with(".md")) return qm::fail(fmt::format("`{}` is not a record path", shown));
  if (!shown.starts_with(kMapsPrefix)) return qm::fail(fmt::format("`{}` is not under Notes/lurewell/maps/", shown));
  const std::vector<std::string_view> rest =
      decisions::split_on(std::string_view(shown).substr(kMapsPrefix.size()), '/');
  if (rest.size() != 3 ||
      std::find(std::begin(kKindFolders), std::end(kKindFolders), rest[1]) == std::end(kKindFolders)) {
    return qm::fail(
        fmt::format("`{}` is not a draft, campaign, booking or crm_write "
                    "(maps/<map>/drafts|campaigns|bookings|crm-writes/<file>.md)",
                    shown));
  }
  return std::string(rest[0]);
}

Result<json::Value> run_review_pass(const fs::path& vault, std::string_view path, const ReviewPassSteps& steps) {
  auto slug = review_record_map(path);
  if (!slug) return std::unexpected(slug.error());
  auto record = read_record(vault, path);
  if (!record) return std::unexpected(record.error());
  auto words = review::outgoing_words(*record);
  if (!words) return std::unexpected(words.error());
  auto target = review::review_target(*record);
  if (!target) return std::unexpected(target.error());
  // Nothing holding a secret is shown to a reviewer, nor ever sent.
  if (auto secret = review::secret_in_record(*record, home_of(steps))) return blocked_reply(std::move(*secret));

  const std::string today = now_of(steps).substr(0, 10);
  const auto folder = decisions::maps::read_growth_map(list_map_notes(vault).files, *slug);
  if (!folder) return qm::fail(fmt::format("no map `{}`", *slug));
  const decisions::maps::MapRecords map = decisions::maps::check_growth_map(*folder);
  if (auto reason = block_reason(vault, *record, *target, map, today, steps)) return blocked_reply(std::move(*reason));

  if (!steps.reviewer) return qm::fail("the review pass could not start: no reviewer");
  auto output = steps.reviewer(vault, reviewer_prompt(path, *slug, *record, *target, today));
  if (!output) return std::unexpected(output.error());
  auto answer = review::read_pass_answer(*output);
  if (!answer) return std::unexpected(answer.error());

  auto again = read_record(vault, path);
  if (!again) return std::unexpected(again.error());
  auto words_again = review::outgoing_words(*again);
  if (!words_again) return std::unexpected(words_again.error());
  if (*words_again != *words)
    return qm::fail(fmt::format("{} changed while it was being reviewed; review it again", path));

  const std::string reviewed_at = now_of(steps);
  const std::string fingerprint = review::words_fingerprint(*words_again);
  auto reviewed = review::write_review(*again, *answer, reviewed_at, fingerprint);
  if (!reviewed) return std::unexpected(reviewed.error());
  // The record of the pass goes first: a record written without it would
  // read as forged, one kept without the write reads as unreviewed.
  auto content = review::reviewed_content(*reviewed);
  if (!content) return std::unexpected(content.error());
  if (auto kept = keep_pass_record(vault, path, {answer->verdict, reviewed_at, fingerprint, *content}); !kept)
    return qm::fail(kept.error().context("cannot keep the review"));
  if (auto written = replace_record(vault, path, *reviewed); !written) return std::unexpected(written.error());

  json::Value reply = json::Value::object();
  reply["status"] = answer->verdict;
  reply["reviewed_at"] = reviewed_at;
  reply["words"] = fingerprint;
  reply["checked"] = codec::to_json_value(answer->output.checked);
  reply["doubts"] = codec::to_json_value(answer->output.doubts);
  reply["card_note"] = review::review_summary(*answer);
  reply["blocked"] = json::Value();
  return reply;
}

Result<json::Value> review_send_check(const fs::path& vault, std::string_view path, const ReviewPassSteps& steps) {
  auto slug = review_record_map(path);
  if (!slug) return std::unexpected(slug.error());
  auto record = read_record(vault, path);
  if (!record) return std::unexpected(record.error());
  const auto why = review::ready_to_send(*record, now_of(steps), find_pass_record(vault, path), home_of(steps));
  json::Value reply = json::Value::object();
  reply["ready"] = !why.has_value();
  if (why) reply["why"] = *why;
  return reply;
}

}  // namespace qm::services
