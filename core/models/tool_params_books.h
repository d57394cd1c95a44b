// Parameter records of the bookkeeping tools: sets of books and the period close.
// Each record is the object of one tool call's arguments: read by the tool
// server before the handler runs (unknown keys skipped; an optional value
// absent or null is none), and published, with the help text of each field,
// as the tool's input schema. Handlers apply the defaults that the help texts
// name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

// period_close_create_books
struct PeriodCloseCreateBooksParams {
  std::string name;
  std::optional<std::string> prose;
  std::optional<std::string> recipient;
  std::optional<std::string> promote_existing_as;
};

// create_set
struct CreateSetParams {
  std::string name;
  std::optional<std::string> prose;
  std::optional<std::string> recipient;
  std::optional<std::string> promote_existing_as;
};

// period_close_set_phase
struct PeriodCloseSetPhaseParams {
  std::string period;
  std::optional<std::string> phase;
  std::optional<std::string> steps;
  std::optional<std::string> current_activity;
  std::optional<std::string> status;
  std::optional<std::string> accountant;
};

// period_close_write_round
struct PeriodCloseRoundParams {
  std::optional<std::string> status;
  std::optional<std::string> current_activity;
  std::optional<std::string> swept_from;
  std::optional<std::string> swept_to;
  std::optional<std::string> scanned;
  std::optional<std::string> produced;
};

// period_close_upsert_deliverable
struct PeriodCloseUpsertDeliverableParams {
  std::string period;
  std::string key;
  std::string label;
  std::optional<std::string> source;
  std::optional<std::string> status;
  std::optional<std::string> detail;
  std::optional<std::int64_t> sort_order;
};

// period_close_upsert_material
struct PeriodCloseUpsertMaterialParams {
  std::string line_key;
  std::optional<std::string> period;
  std::optional<std::string> kind;
  std::optional<std::int64_t> sort_order;
  std::optional<std::string> date;
  std::optional<std::string> vendor;
  std::optional<double> amount;
  std::optional<std::string> currency;
  std::optional<std::string> category;
  std::optional<std::string> receipt_path;
  std::optional<std::string> staged_as;
  std::optional<std::string> confidence;
  std::optional<std::string> status;
  std::optional<std::string> question_slug;
  std::optional<std::string> why;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> source;
  std::optional<std::string> instrument;
  std::optional<std::string> allocation;
};

// period_close_record
struct PeriodCloseRecordParams {
  std::string period;
  std::string kind;
  std::string text;
  std::optional<std::string> question_kind;
};

// period_close_mark_sent
struct PeriodCloseMarkSentParams {
  std::string period;
  std::optional<std::string> books;
  std::string evidence;
  std::optional<std::string> current_activity;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::PeriodCloseCreateBooksParams> = record<models::PeriodCloseCreateBooksParams>(
    "PeriodCloseCreateBooksParams",
    field(&models::PeriodCloseCreateBooksParams::name, "name")
        .describe("What the user calls this entity, e.g. \"Corvel Holding\". The folder name is derived from it —\n"
                  "never pick a slug yourself."),
    field(&models::PeriodCloseCreateBooksParams::prose, "prose")
        .defaulted()
        .describe("Everything else you understood from what they said, as prose: the\n"
                  "accountant, the cadence, the jurisdiction, which accounts and cards\n"
                  "belong to it. Free text — this file is read by you, not parsed."),
    field(&models::PeriodCloseCreateBooksParams::recipient, "recipient")
        .defaulted()
        .describe("What this entity calls whoever receives the finished material, if the user said it\n"
                  "(\"accountant\", \"bookkeeper\", \"Kassenprüfer\", \"treasurer\"). The ROLE, not the person's\n"
                  "name — the name goes in `prose`. The app prints this word, as in \"Sent — awaiting your\n"
                  "Kassenprüfer's reply\".\n"
                  "\n"
                  "**Leave it out unless the user's own words gave it.** When omitted, the edition's own word is\n"
                  "used, which is right for almost everyone; a guess here is read back by the user as fact."),
    field(&models::PeriodCloseCreateBooksParams::promote_existing_as, "promote_existing_as")
        .defaulted()
        .describe("When this is the vault's second set of books, the name to give the existing one (e.g. \"Maple\"),\n"
                  "so it stops being the unnamed default. Ask the user what to call it;\n"
                  "do not invent it."));

template <>
inline constexpr auto describe<models::CreateSetParams> = record<models::CreateSetParams>(
    "CreateSetParams",
    field(&models::CreateSetParams::name, "name")
        .describe("What the person calls this set, e.g. \"Maple Studio\" or \"the summer house\". The folder name\n"
                  "is derived from it — never pick a slug yourself."),
    field(&models::CreateSetParams::prose, "prose")
        .defaulted()
        .describe("Everything else you understood, as prose: which accounts, cards and\n"
                  "portals belong to it, what it is. Free text, read back by you."),
    field(&models::CreateSetParams::recipient, "recipient")
        .defaulted()
        .describe("Fennick.AI only: the ROLE that receives the finished material\n"
                  "(\"bookkeeper\", \"Kassenprüfer\"), when the person's own words gave it.\n"
                  "Ignored for Pennyrook."),
    field(&models::CreateSetParams::promote_existing_as, "promote_existing_as")
        .defaulted()
        .describe("Fennick.AI only: when this is the vault's SECOND set of books, the name to\n"
                  "give the existing unnamed one. Ignored for Pennyrook, whose\n"
                  "household (`Notes/money/`) stays as it is beside any named set."));

template <>
inline constexpr auto describe<models::PeriodCloseSetPhaseParams> = record<models::PeriodCloseSetPhaseParams>(
    "PeriodCloseSetPhaseParams",
    field(&models::PeriodCloseSetPhaseParams::period, "period")
        .describe("Period slug being closed, e.g. \"2026-05\", \"2026-Q2\", \"2026\". Same slug\n"
                  "you use for the `Notes/bookkeeping/{period}/` folder."),
    field(&models::PeriodCloseSetPhaseParams::phase, "phase")
        .defaulted()
        .describe("Current phase: confirm | collect | receipts | match | assemble | draft | done."),
    field(&models::PeriodCloseSetPhaseParams::steps, "steps")
        .defaulted()
        .describe(
            "JSON array of step states for the tracker, e.g.\n"
            "`[{\"key\":\"collect\",\"label\":\"Collect transactions\",\"state\":\"running\",\"detail\":\"2/4\"}]`.\n"
            "state ∈ pending|running|done|waiting|error."),
    field(&models::PeriodCloseSetPhaseParams::current_activity, "current_activity")
        .defaulted()
        .describe("One short line describing what you're doing RIGHT NOW (shown as the live\n"
                  "activity line), e.g. \"Opening the bank login — waiting for approval\"."),
    field(&models::PeriodCloseSetPhaseParams::status, "status")
        .defaulted()
        .describe("Run status: running | paused | done | error."),
    field(&models::PeriodCloseSetPhaseParams::accountant, "accountant")
        .defaulted()
        .describe("Display label for the accountant in the table header, e.g. \"Anna · KLM\".\n"
                  "Item count + totals are computed by the UI from the materials ledger."));

template <>
inline constexpr auto describe<models::PeriodCloseRoundParams> = record<models::PeriodCloseRoundParams>(
    "PeriodCloseRoundParams",
    field(&models::PeriodCloseRoundParams::status, "status").defaulted().describe("running | paused | done."),
    field(&models::PeriodCloseRoundParams::current_activity, "current_activity")
        .defaulted()
        .describe("One short line — what you are doing right now across the whole sweep."),
    field(&models::PeriodCloseRoundParams::swept_from, "swept_from")
        .defaulted()
        .describe("First date of the MATERIAL this round covers (e.g. \"2026-04-01\")."),
    field(&models::PeriodCloseRoundParams::swept_to, "swept_to")
        .defaulted()
        .describe("Last date of the material (e.g. \"2026-05-31\")."),
    field(&models::PeriodCloseRoundParams::scanned, "scanned")
        .defaulted()
        .describe("What you looked through, in your own words."),
    field(&models::PeriodCloseRoundParams::produced, "produced")
        .defaulted()
        .describe("What it produced, in your own words."));

template <>
inline constexpr auto describe<models::PeriodCloseUpsertDeliverableParams> =
    record<models::PeriodCloseUpsertDeliverableParams>(
        "PeriodCloseUpsertDeliverableParams",
        field(&models::PeriodCloseUpsertDeliverableParams::period, "period")
            .describe("Period slug, e.g. \"2026-05\" — the `Notes/bookkeeping/{period}/` folder."),
        field(&models::PeriodCloseUpsertDeliverableParams::key, "key")
            .describe("Stable key for this deliverable row so repeated calls UPDATE it rather\n"
                      "than duplicate, e.g. \"2026-05:deliverable:bank-statement\"."),
        field(&models::PeriodCloseUpsertDeliverableParams::label, "label")
            .describe("Human label for the checklist row, e.g. \"Bank statement\", \"Vendor invoices\", \"Receipts\",\n"
                      "\"Payment service payouts\". Derive it from the user's actual sources."),
        field(&models::PeriodCloseUpsertDeliverableParams::source, "source")
            .defaulted()
            .describe("Where it comes from, shown in the Source column, e.g. \"Northbank\", \"Payment service\",\n"
                      "\"Mail\", \"Photo library\". Optional."),
        field(&models::PeriodCloseUpsertDeliverableParams::status, "status")
            .defaulted()
            .describe("Checklist status: pending | collecting | done (also accepts the material\n"
                      "statuses skeleton | downloaded | matched | ask). Defaults to skeleton."),
        field(&models::PeriodCloseUpsertDeliverableParams::detail, "detail")
            .defaulted()
            .describe(
                "Short progress detail shown on the row, e.g. \"12 payouts, file attached\", \"3 invoices found\",\n"
                "\"waiting for bank login\". Optional."),
        field(&models::PeriodCloseUpsertDeliverableParams::sort_order, "sort_order")
            .defaulted()
            .describe("Display order (ascending) within the checklist. Optional."));

template <>
inline constexpr auto describe<models::PeriodCloseUpsertMaterialParams> =
    record<models::PeriodCloseUpsertMaterialParams>(
        "PeriodCloseUpsertMaterialParams",
        field(&models::PeriodCloseUpsertMaterialParams::line_key, "line_key")
            .describe("Globally unique, stable key for this line item, so repeated calls UPDATE the same row rather\n"
                      "than add a duplicate. It must be unique across ALL periods (the ledger is continuous): use the\n"
                      "bank's transaction id, or encode the period in the key (e.g. \"2026-05:northbank:tx-88121\"),\n"
                      "or use a receipt file's hash."),
        field(&models::PeriodCloseUpsertMaterialParams::period, "period")
            .defaulted()
            .describe("Grouping label for the close-in-progress (e.g. \"2026-05\"). Lets a\n"
                      "skeleton row show under the active period before its real `date` is\n"
                      "known. The UI mainly filters on `date`."),
        field(&models::PeriodCloseUpsertMaterialParams::kind, "kind")
            .defaulted()
            .describe("transaction | statement | receipt | invoice."),
        field(&models::PeriodCloseUpsertMaterialParams::sort_order, "sort_order")
            .defaulted()
            .describe("Display order (ascending). Optional."),
        field(&models::PeriodCloseUpsertMaterialParams::date, "date").defaulted(),
        field(&models::PeriodCloseUpsertMaterialParams::vendor, "vendor").defaulted(),
        field(&models::PeriodCloseUpsertMaterialParams::amount, "amount").defaulted(),
        field(&models::PeriodCloseUpsertMaterialParams::currency, "currency").defaulted(),
        field(&models::PeriodCloseUpsertMaterialParams::category, "category").defaulted(),
        field(&models::PeriodCloseUpsertMaterialParams::receipt_path, "receipt_path")
            .defaulted()
            .describe("Path to the matched receipt/invoice/statement file, if any."),
        field(&models::PeriodCloseUpsertMaterialParams::staged_as, "staged_as")
            .defaulted()
            .describe("**The file name you copied this row's document to in the period's flat\n"
                      "`attachments-to-send/` folder**, e.g. \"2026-05-03 Invoice Northwind 1042.pdf\". A bare file\n"
                      "name, not a path: the folder is flat.\n"
                      "\n"
                      "Set it in the same call in which you make the copy, and only then: that is the one moment both\n"
                      "names exist — `receipt_path` is where the document was found, this is what the accountant will\n"
                      "see. The letter's attachment list uses it to show each staged file's provenance beside it\n"
                      "(\"your photos\", \"from your bank\"); a file that cannot be traced back to a row simply says\n"
                      "nothing, so a name that does not match what is on disk is invisible rather than an error.\n"
                      "Leave it unset for a row that has not been staged."),
        field(&models::PeriodCloseUpsertMaterialParams::confidence, "confidence")
            .defaulted()
            .describe("high | medium | low."),
        field(&models::PeriodCloseUpsertMaterialParams::status, "status")
            .defaulted()
            .describe("Row status: candidate | skeleton | collecting | downloaded | matched |\n"
                      "ask | included | excluded | done. Use `candidate` for a discovered-but-\n"
                      "unconfirmed item awaiting the user's include/exclude in the Material panel."),
        field(&models::PeriodCloseUpsertMaterialParams::question_slug, "question_slug")
            .defaulted()
            .describe("Slug of the decision question this row is waiting on (from ask_question),\n"
                      "if it needs a judgment call."),
        field(&models::PeriodCloseUpsertMaterialParams::why, "why")
            .defaulted()
            .describe("Short reason discovery flagged this item as material, shown on candidate rows, e.g.\n"
                      "\"receipt: 'Kassenbon' + €\", \"trip: Lisbon, 3 days\", \"bank: Northwind 12.05.\"."),
        field(&models::PeriodCloseUpsertMaterialParams::photo_uuid, "photo_uuid")
            .defaulted()
            .describe("PhotoKit local identifier (the `photo_uuid` from query_assets/search_ocr)\n"
                      "when this row is a photo receipt — lets the app show a thumbnail and is\n"
                      "the key on-demand VLM enrichment targets. Set it on candidate receipts."),
        field(&models::PeriodCloseUpsertMaterialParams::source, "source")
            .defaulted()
            .describe(
                "How you learned about this transaction, shown in the ledger's Source column so the user can\n"
                "tell a bank-verified line from a guess. A short, consistent label, e.g. \"Northbank statement\",\n"
                "\"Northbank CSV\", \"Payment service payout\", \"Mail receipt\", \"Photo receipt\" (from a vision\n"
                "model or text recognition), \"Manual\" (the user said it directly).\n"
                "Set it whenever you have it; do not leave rows unlabelled."),
        field(&models::PeriodCloseUpsertMaterialParams::instrument, "instrument")
            .defaulted()
            .describe("**How the money moved:** the account, card or portal login it was paid from, in the user's own\n"
                      "words, e.g. \"Corvel business card\", \"Anna's card\", \"Your own card\". Set it on every\n"
                      "transaction and receipt.\n"
                      "\n"
                      "This is the single highest-leverage field of the whole close: the app groups the haul by it,\n"
                      "and for anything paid on a company's own instrument the instrument settles which books it\n"
                      "belongs to, so the person is asked only about what was paid personally. Thirty-one receipts\n"
                      "become three questions."),
        field(&models::PeriodCloseUpsertMaterialParams::allocation, "allocation")
            .defaulted()
            .describe("**Where the item landed:** a books slug (from `period_close_list_books`) or the literal\n"
                      "\"personal\". Leave it unset when you genuinely do not know: the row then shows as needing the\n"
                      "user, which is better than a guess.\n"
                      "\n"
                      "\"personal\" is a real answer, not a failure, and with several companies the most common one.\n"
                      "When an allocation card comes back, apply what it teaches to every row it covers, not only to\n"
                      "the one you asked about."));

template <>
inline constexpr auto describe<models::PeriodCloseRecordParams> = record<models::PeriodCloseRecordParams>(
    "PeriodCloseRecordParams",
    field(&models::PeriodCloseRecordParams::period, "period")
        .describe("Period slug this belongs to, e.g. \"2026-05\", \"2026-Q2\"."),
    field(&models::PeriodCloseRecordParams::kind, "kind")
        .describe("Short label for the row: \"Sent to accountant\", \"Accountant reply\",\n"
                  "\"Question answered\", \"Matched receipts\", \"Decision\". Free text — pick\n"
                  "something a person re-reading the period would recognise."),
    field(&models::PeriodCloseRecordParams::text, "text")
        .describe("What happened, in the user's terms. A few sentences at most."),
    field(&models::PeriodCloseRecordParams::question_kind, "question_kind")
        .defaulted()
        .describe("When this entry is about a question card, its kind: login | judgment |\n"
                  "setup | missing-doc | allocation | payment. Renders as a tag on the row."));

template <>
inline constexpr auto describe<models::PeriodCloseMarkSentParams> = record<models::PeriodCloseMarkSentParams>(
    "PeriodCloseMarkSentParams",
    field(&models::PeriodCloseMarkSentParams::period, "period").describe("Period slug, e.g. \"2026-09\"."),
    field(&models::PeriodCloseMarkSentParams::books, "books")
        .defaulted()
        .describe("Books slug when this vault has named books (e.g. \"corvel-holding\"), as in the period's\n"
                  "directory path. Leave it out for a vault with one unnamed set of books."),
    field(&models::PeriodCloseMarkSentParams::evidence, "evidence")
        .describe("How you know the period went, in the user's interface language: where you saw it after sending,\n"
                  "and when. Open with a one-line `>` gloss, e.g. \"> Sent from anna@corvel.example at 14:02 as a\n"
                  "reply in the thread 'May books', now in Sent.\"\n"
                  "The app shows it as how the period was sent."),
    field(&models::PeriodCloseMarkSentParams::current_activity, "current_activity")
        .defaulted()
        .describe("The header's activity line after sending, e.g. \"Sent — waiting for Anna\".\n"
                  "Optional."));

QM_CODEC_COMPILED_ONCE(models::PeriodCloseCreateBooksParams);
QM_CODEC_COMPILED_ONCE(models::CreateSetParams);
QM_CODEC_COMPILED_ONCE(models::PeriodCloseSetPhaseParams);
QM_CODEC_COMPILED_ONCE(models::PeriodCloseRoundParams);
QM_CODEC_COMPILED_ONCE(models::PeriodCloseUpsertDeliverableParams);
QM_CODEC_COMPILED_ONCE(models::PeriodCloseUpsertMaterialParams);
QM_CODEC_COMPILED_ONCE(models::PeriodCloseRecordParams);
QM_CODEC_COMPILED_ONCE(models::PeriodCloseMarkSentParams);

}  // namespace qm::codec
