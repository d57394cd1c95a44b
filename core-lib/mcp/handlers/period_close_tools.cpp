#include "core-lib/mcp/handlers/period_close_tools.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codec/codec.h"
#include "core-lib/mcp/handlers/book_set_tools.h"
#include "core-lib/mcp/handlers/question_card_text.h"
#include "core-lib/services/period_close/book_sets.h"
#include "core-lib/services/period_close/period_close_notes.h"
#include "core-lib/services/period_close/period_close_runs.h"
#include "core-lib/services/period_close/period_close_views.h"
#include "base/text.h"

namespace qm::mcp::handlers {

namespace {

// One set of books as the period-close round reads it.
struct BooksEntry {
  std::string slug;
  std::string name;
  std::optional<std::string> recipient;
};

// One run that still has work.
struct ScopeEntry {
  std::optional<std::string> books;
  std::string period;
  std::optional<std::string> status;
};

}  // namespace

}  // namespace qm::mcp::handlers

namespace qm::codec {
template <>
inline constexpr auto describe<mcp::handlers::BooksEntry> = record<mcp::handlers::BooksEntry>(
    "BooksEntry", field(&mcp::handlers::BooksEntry::slug, "slug"), field(&mcp::handlers::BooksEntry::name, "name"),
    field(&mcp::handlers::BooksEntry::recipient, "recipient"));
template <>
inline constexpr auto describe<mcp::handlers::ScopeEntry> = record<mcp::handlers::ScopeEntry>(
    "ScopeEntry", field(&mcp::handlers::ScopeEntry::books, "books").defaulted().omit_if_none(),
    field(&mcp::handlers::ScopeEntry::period, "period"),
    field(&mcp::handlers::ScopeEntry::status, "status").defaulted().omit_if_none());
}  // namespace qm::codec

namespace qm::mcp::handlers {

const std::string_view kPeriodCloseRecordDescription =
    "Appends one entry (a decision, a question asked or answered, what the accountant said) to the period's "
    "accountant correspondence thread.";
const std::string_view kPeriodCloseMarkSentDescription =
    "Marks the period's run as sent to the accountant, once you have seen it sent. Needs the evidence.";
const std::string_view kPeriodCloseSetPhaseDescription =
    "Updates the period's run header: phase, step tracker, activity line, status, accountant.";
const std::string_view kPeriodCloseListBooksDescription = "Lists the vault's sets of books.";
const std::string_view kPeriodCloseRoundScopeDescription =
    "Fennick.AI: what a round would sweep right now \u2014 every (books, period) that still has "
    "outstanding work, oldest period first. DERIVED from the runs on disk, so call it rather than "
    "remembering: a period the user closed since you last looked is gone from the answer. Read this "
    "BEFORE starting a round, and note it is plural on both axes \u2014 several sets of books AND "
    "several periods. If May and June are both unclosed, ONE round sweeps for both; the user wants their "
    "admin done in one go, not to press Collect three times because they are two months behind. There is "
    "no rule that a round must touch every set of books. **This is a starting point, not a boundary.** "
    "It lists periods with an open run; a round may legitimately touch material belonging to a period "
    "that is already closed \u2014 filing a late invoice into its folder for the record while the "
    "deliverable goes out under an open one. That is exactly what the first real round did (May was "
    "`done` and still received a document). Use this to know what needs finishing, then do the right "
    "thing with whatever you find.";
const std::string_view kPeriodCloseWriteRoundDescription =
    "Updates the round header: one sweep across everything outstanding.";
const std::string_view kPeriodCloseCreateBooksDescription = "Creates a set of books from what the person said.";
const std::string_view kPeriodCloseUpsertMaterialDescription =
    "Creates or updates one materials row: a line item that goes to the accountant.";
const std::string_view kPeriodCloseUpsertDeliverableDescription =
    "Creates or updates one row of the period's deliverables checklist.";
const std::string_view kListSetsDescription =
    "Lists the sets of books this vault keeps, where their files live and where the unnamed set keeps its periods.";

namespace {

std::optional<std::string> given(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string trimmed(base::trim(*value));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

RpcError invalid_close_params(std::string message) { return RpcError{kInvalidParams, std::move(message), {}}; }

}  // namespace

ToolAnswer period_close_record(const ToolServer& server, const models::PeriodCloseRecordParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  const std::string kind(base::trim(params.kind));
  const std::string_view text = base::trim(params.text);
  if (kind.empty() || text.empty())
    return std::unexpected(invalid_close_params("kind and text must both be non-empty"));
  if (auto refused = check_card_kind(params.question_kind).refusal)
    return std::unexpected(invalid_close_params(*refused));
  const auto question = given(params.question_kind);
  const std::string label = question ? kind + " \u00b7 " + *question : kind;
  auto path = services::write_accountant_correspondence(*root, std::nullopt, params.period, label, text);
  if (!path) return std::unexpected(internal_error("append entry: " + path.error().display()));
  return reply(fmt::format("recorded '{}' in period '{}' ({})", label, params.period, path->string()));
}

ToolAnswer period_close_mark_sent(const ToolServer& server, const models::PeriodCloseMarkSentParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  auto path =
      services::mark_period_sent(*root, given(params.books), params.period, params.evidence, params.current_activity);
  if (!path) return std::unexpected(invalid_close_params(path.error().display()));
  return reply(fmt::format("period '{}' marked sent ({})", params.period, path->string()));
}

ToolAnswer period_close_set_phase(const ToolServer& server, const models::PeriodCloseSetPhaseParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  if (params.status == "sent") {
    return std::unexpected(invalid_close_params(
        "status:'sent' is set with period_close_mark_sent, after you have checked the email is in the Sent folder (or "
        "the delivery shows in the system). It needs the evidence."));
  }
  if (params.status == "done") {
    return std::unexpected(invalid_close_params(
        "status:'done' is not settable from a session \u2014 only the user closes a period, in the app, after their "
        "accountant confirms. Sending the email is not the same as closing the books. Use status:'review' (or 'sent') "
        "and let the user decide."));
  }
  auto written = services::write_period_close_run(*root, std::nullopt, params.period,
                                                  {.phase = params.phase,
                                                   .current_activity = params.current_activity,
                                                   .status = params.status,
                                                   .steps = params.steps,
                                                   .accountant = params.accountant});
  if (!written) return std::unexpected(internal_error("write run.md: " + written.error().display()));
  return reply(fmt::format("period_close run '{}' updated ({})", params.period,
                           services::period_close_run_path(*root, std::nullopt, params.period)->string()));
}

ToolAnswer period_close_list_books(const ToolServer& server) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  std::vector<BooksEntry> entries;
  for (auto& set : services::list_bookkeeping_sets(*root)) entries.push_back({set.slug, set.name, set.recipient});
  return reply(codec::to_json_text(entries, json::Layout::pretty));
}

ToolAnswer period_close_round_scope(const ToolServer& server) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  std::vector<ScopeEntry> entries;
  for (auto& run : services::list_period_close_runs(*root)) {
    if (run.status == "done") continue;
    entries.push_back({run.books, run.period, run.status});
  }
  // Oldest period first; within a period the unnamed set, then by slug.
  std::stable_sort(entries.begin(), entries.end(), [](const ScopeEntry& a, const ScopeEntry& b) {
    if (a.period != b.period) return a.period < b.period;
    return a.books < b.books;
  });
  return reply(codec::to_json_text(entries, json::Layout::pretty));
}

ToolAnswer period_close_write_round(const ToolServer& server, const models::PeriodCloseRoundParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  auto path = services::write_period_close_round(*root, {params.status, params.current_activity, params.swept_from,
                                                         params.swept_to, params.scanned, params.produced});
  if (!path) return std::unexpected(internal_error("write round.md: " + path.error().display()));
  return reply(fmt::format("round updated ({})", path->string()));
}

ToolAnswer period_close_create_books(const ToolServer& server, const models::PeriodCloseCreateBooksParams& params) {
  return create_set(server, {params.name, params.prose, params.recipient, params.promote_existing_as});
}

ToolAnswer period_close_upsert_material(const ToolServer& server,
                                        const models::PeriodCloseUpsertMaterialParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  const std::string folder = params.period.value_or("unfiled");
  auto path = services::write_period_close_material(*root, std::nullopt, folder, params.line_key,
                                                    {.period = params.period,
                                                     .kind = params.kind,
                                                     .sort_order = params.sort_order,
                                                     .date = params.date,
                                                     .vendor = params.vendor,
                                                     .amount = params.amount,
                                                     .currency = params.currency,
                                                     .category = params.category,
                                                     .receipt_path = params.receipt_path,
                                                     .staged_as = params.staged_as,
                                                     .confidence = params.confidence,
                                                     .status = params.status,
                                                     .question_slug = params.question_slug,
                                                     .why = params.why,
                                                     .photo_uuid = params.photo_uuid,
                                                     .source = params.source,
                                                     .instrument = params.instrument,
                                                     .allocation = params.allocation});
  if (!path) return std::unexpected(internal_error("write item .md: " + path.error().display()));
  std::string answer = fmt::format("period_close material '{}' written ({})", params.line_key, path->string());
  const auto twins = services::find_duplicate_materials(*root, folder, params.line_key, params.date, params.amount);
  if (!twins.empty()) {
    answer += fmt::format(
        "\n\u26a0\ufe0f POSSIBLE DUPLICATE: {} already has the same date + amount ({}). One transaction = ONE row: if "
        "this is the same movement, keep whichever row is keyed on the bank transaction, move any "
        "receipt_path/photo_uuid onto it, and set the other to status:\"excluded\" with why \"consolidated into "
        "<line_key>\". Only leave both if they are genuinely two separate charges.",
        fmt::join(twins, ", "), params.line_key);
  }
  return reply(answer);
}

ToolAnswer period_close_upsert_deliverable(const ToolServer& server,
                                           const models::PeriodCloseUpsertDeliverableParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  auto path = services::write_period_close_material(*root, std::nullopt, params.period, params.key,
                                                    {.period = params.period,
                                                     .kind = "deliverable",
                                                     .sort_order = params.sort_order,
                                                     .status = params.status,
                                                     .label = params.label,
                                                     .source = params.source,
                                                     .detail = params.detail});
  if (!path) return std::unexpected(internal_error("write deliverable .md: " + path.error().display()));
  return reply(fmt::format("period_close deliverable '{}' written ({})", params.label, path->string()));
}

ToolAnswer list_sets(const ToolServer& server) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  json::Array sets;
  for (auto& set : services::list_bookkeeping_sets(*root)) {
    json::Value entry = json::Value::object();
    entry["name"] = set.name;
    entry["recipient"] = set.recipient ? json::Value(*set.recipient) : json::Value();
    entry["slug"] = set.slug;
    sets.push_back(std::move(entry));
  }
  json::Value answer = json::Value::object();
  answer["file"] = std::string(services::books_folder(services::BooksKind::bookkeeping));
  answer["kind"] = "bookkeeping";
  answer["sets"] = json::Value(std::move(sets));
  answer["unnamed_set"] = "Notes/bookkeeping";
  answer["unnamed_set_stays"] = true;
  return reply(pretty_json(answer));
}

}  // namespace qm::mcp::handlers
