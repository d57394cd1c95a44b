// Parameter records of the question card tools: raising, answering, dismissing and listing
// the cards put to the person.
// Each record is the object of one tool call's arguments: read by the tool
// server before the handler runs (unknown keys skipped; an optional value
// absent or null is none), and published, with the help text of each field,
// as the tool's input schema. Handlers apply the defaults that the help texts
// name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

// One offered answer on a question card: what the button says and, where it
// differs, what pressing it submits.
struct SuggestedActionParam {
  std::string label;
  std::optional<std::string> answer;
  friend bool operator==(const SuggestedActionParam&, const SuggestedActionParam&) = default;
};

// The answer as callers that see no schema send it: the label alone.
struct SuggestedActionLabel {
  std::string label;
  friend bool operator==(const SuggestedActionLabel&, const SuggestedActionLabel&) = default;
};

// One element of a question's suggested actions: a plain string, or the full
// form ({"label": ..., "answer": ...} or [label, answer]), tried in that order.
// The schema publishes the full form.
using SuggestedAction = std::variant<SuggestedActionLabel, SuggestedActionParam>;

// The offered answer either form stands for (a plain string has no answer).
inline SuggestedActionParam suggested_action_param(const SuggestedAction& action) {
  if (const auto* label = std::get_if<SuggestedActionLabel>(&action)) return {label->label, std::nullopt};
  return std::get<SuggestedActionParam>(action);
}

// ask_question
struct AskQuestionParams {
  std::string question;
  std::optional<std::string> asked_by;
  std::optional<std::string> urgency;
  std::optional<std::string> context;
  std::optional<std::string> note;
  std::vector<std::string> related_entities;
  std::vector<std::string> related_assets;
  std::optional<std::string> books;
  std::optional<std::string> about;
  std::optional<std::string> talk;
  std::optional<std::string> sector;
  std::optional<std::string> bet;
  std::optional<std::string> studio;
  std::optional<std::string> chores;
  std::optional<std::string> workstream;
  std::optional<std::string> list;
  std::optional<std::string> review;
  std::optional<std::string> period;
  std::optional<std::string> kind;
  std::vector<SuggestedAction> suggested_actions;
};

// answer_question
struct AnswerQuestionParams {
  std::string slug;
  std::string answer;
  std::optional<std::string> answered_by;
  std::optional<std::string> on_word_of;
  std::optional<std::string> said;
};

// dismiss_question
struct DismissQuestionParams {
  std::string slug;
  std::optional<std::string> reason;
  std::optional<std::string> on_word_of;
  std::optional<std::string> said;
};

// list_open_questions
struct ListQuestionsParams {
  std::optional<std::string> status;
  std::optional<std::uint32_t> limit;
};

}  // namespace qm::models

namespace qm::codec {

// A missing answer must still be given as null in the array form.
template <>
inline constexpr auto describe<models::SuggestedActionParam> =
    record<models::SuggestedActionParam>(
        "SuggestedActionParam",
        field(&models::SuggestedActionParam::label, "label")
            .describe("What the button says. Short — it sits in a row of up to three."),
        field(&models::SuggestedActionParam::answer, "answer")
            .describe("What pressing it submits, when that differs from the label. \"Show me the\n"
                      "31\" can send \"show me the 31 candidates for June\". Defaults to the label."))
        .describe(
            "One offered answer on a question card.\n"
            "\n"
            "The actions are an array of these records rather than the pipe-delimited string that ends up in\n"
            "the card's front matter, so no model ever has to type `|` or `=>`, and a label that contains one\n"
            "cannot split into two buttons.\n"
            "\n"
            "A plain string is taken as `{label}` too, because a round that calls `ask_question` through the\n"
            "program's `tool` subcommand with its arguments in a file sees no schema.");

template <>
inline constexpr auto describe_enum<models::SuggestedAction> =
    variants<models::SuggestedAction>(
        "Either", newtype_variant<models::SuggestedActionLabel>("label", &models::SuggestedActionLabel::label),
        struct_variant<models::SuggestedActionParam>("full"))
        .untagged()
        .published_as(1);

template <>
inline constexpr auto describe<models::AskQuestionParams> = record<models::AskQuestionParams>(
    "AskQuestionParams",
    field(&models::AskQuestionParams::question, "question").describe("The question text (one sentence)."),
    field(&models::AskQuestionParams::asked_by, "asked_by")
        .describe("Who/what is asking: \"utility-cron\", \"dreamer:detective\",\n"
                  "\"dreamer:narrative\", \"user\", etc. Defaults to \"claude\"."),
    field(&models::AskQuestionParams::urgency, "urgency")
        .describe("Urgency: \"low\" | \"medium\" | \"high\" (default \"medium\")."),
    field(&models::AskQuestionParams::context, "context")
        .describe("Human-readable paragraph explaining what triggered the question.\n"
                  "\n"
                  "Working notes addressed to nobody: your reasoning about the transaction the question already\n"
                  "names. Nothing renders it on an ordinary card and nothing sends it to the phone. What the\n"
                  "person reads goes in `note`."),
    field(&models::AskQuestionParams::note, "note")
        .describe("Prose addressed to the person, shown under the question.\n"
                  "\n"
                  "Write a note only when you hold something the person cannot get to from where they stand.\n"
                  "Absence is the ordinary case: restating the transaction the question already names fails this\n"
                  "test.\n"
                  "\n"
                  "A card must be answerable by somebody who is not at the Mac: the phone shows the question and\n"
                  "its buttons, and nothing of the screen the question came from. If the answer needs what is on\n"
                  "that screen, put the part that matters here.\n"
                  "\n"
                  "Setup questions need a note most: one line on what the answer is used for, or an example of a\n"
                  "good answer. A question that names its own subject needs none.\n"
                  "\n"
                  "A favour ask is written here: its `question` stays a one-line headline (it becomes the SQLite\n"
                  "`name` column) and the ask itself is the note.\n"
                  "\n"
                  "`context` never leaves the Mac; `note` is carried to the phone companion as a `.questionNote`\n"
                  "block, which the companion renders.\n"
                  "\n"
                  "Keep it short and plain: it is read on a small screen, between other cards."),
    field(&models::AskQuestionParams::related_entities, "related_entities")
        .defaulted()
        .describe("Related entity slugs (e.g. person/place slugs)."),
    field(&models::AskQuestionParams::related_assets, "related_assets")
        .defaulted()
        .describe("Related asset file paths."),
    field(&models::AskQuestionParams::books, "books")
        .describe("Which set of books the question is about: the books slug (`maple-studio`), as in\n"
                  "`bookkeeping/books/{slug}.md` and in the period's directory path.\n"
                  "\n"
                  "Set it on every question raised while closing a named set of books: the phone's inbox spans\n"
                  "every vault and every set of books in them, and an unattributed card is a question with no\n"
                  "owner. Leave it unset for a sole trader's implicit set; its absence means not attributed, never\n"
                  "the first set."),
    field(&models::AskQuestionParams::about, "about")
        .describe("Lurewell: the party or asset slug this card is about (`jane-doe`, `pricing-page`), so that\n"
                  "focusing on someone or something narrows *Needs you* to their cards. Set it whenever a card is\n"
                  "about one person, organisation or asset; leave it unset for a card about the map."),
    field(&models::AskQuestionParams::talk, "talk")
        .describe("Lurewell / Tallyfern: on a card that proposes a move, `yes` when the move means a live\n"
                  "conversation (a call, a video call, a meeting, a demo, a visit, an event, or a message asking\n"
                  "for one) and `no` for everything written (a page, a listing, an integration, a mail or a\n"
                  "follow-up in writing, a reply, a chat, a support answer, a community post). Leave it unset on a\n"
                  "card that proposes no move. The app draws a mark from it."),
    field(&models::AskQuestionParams::sector, "sector")
        .defaulted()
        .describe("Lurewell / Tallyfern: the map sector this card serves\n"
                  "(`organic`, `audience`, `team`, `referrals`, `partner_sales`, `paid`), so\n"
                  "the map can show where it belongs. Set it on every card about a bet."),
    field(&models::AskQuestionParams::bet, "bet")
        .defaulted()
        .describe("Lurewell / Tallyfern: the bet this card moves on, its\n"
                  "file name in the map's `bets/` without `.md` (`accountancy-firms`)."),
    field(&models::AskQuestionParams::studio, "studio")
        .defaulted()
        .describe("Lurewell / Tallyfern: the studio asking (`content`), on\n"
                  "every card a studio's session raises, so the person's answer goes back to\n"
                  "that studio's session and not to a map's round. A round leaves it unset."),
    field(&models::AskQuestionParams::chores, "chores")
        .defaulted()
        .describe("Lurewell / Tallyfern: `yes` on a card that only asks for what you need to carry on (a sign-in,\n"
                  "a device code, a merge, a restart, a key). Such a card updates the map's one open *Things I need\n"
                  "from you* card (same `books`) instead of adding another, and every chore still open is put in\n"
                  "its `note`, one a line. A growth decision is never a chore."),
    field(&models::AskQuestionParams::workstream, "workstream")
        .defaulted()
        .describe("Hearthly: the workstream asking (`client-timesheet`), on every card\n"
                  "a workstream's session raises, so the person's answer goes back to that\n"
                  "workstream's session."),
    field(&models::AskQuestionParams::list, "list")
        .defaulted()
        .describe("Hearthly: the card is answered by ticking a list, drawn on the Mac, Windows and the phone like\n"
                  "the first screen's list: `business` (a new set for the person's company, with `books:` its slug)\n"
                  "or `team` (a team or project vault's first question). Such a card uses `kind: setup`, and the\n"
                  "answer comes back as the ticked lines and the person's own words."),
    field(&models::AskQuestionParams::review, "review")
        .describe("Path of one Markdown file, absolute or relative to the vault, holding a draft for the person to\n"
                  "look at before answering (a page, a post, a letter, a plan, a campaign). The card stays short\n"
                  "(the question and its buttons) and gains an *Open review* button that opens the draft rendered\n"
                  "in its own window, with a box to say what to change; whatever the person says there is the\n"
                  "card's answer, delivered like any other. Ask for a next version of the draft with a new card,\n"
                  "and never put the draft's text into `note`.\n"
                  "\n"
                  "A review page may hold the draft, screenshots and images saved beside it, a mermaid diagram of\n"
                  "a plan or a flow, a table of what changed since the last version, `> [!warning] Title` callouts\n"
                  "and `[[other draft]]` links. Write it as Markdown and name the `.md`; never render it yourself:\n"
                  "the app draws it with review-md on the Mac, Windows and the phone alike, and nothing in the page\n"
                  "runs (scripts and raw-HTML handlers are taken out).\n"
                  "\n"
                  "Lurewell and Tallyfern: a map's draft or a content studio's gallery is copy. Its front matter\n"
                  "must name `from_the_person:` and `craft:`, and copy for strangers (anything but a note to one\n"
                  "named person, `party:`, or a reply in a thread, `channel: reply`) also needs a `brief:` block\n"
                  "with `reader:` and `awareness:`, `hooks_tried:` (at least 5) and `reader_test:` (one line), as\n"
                  "described in the `SKILL.md` and `references/brief.md` of the `content-studio` skill. A card\n"
                  "without them is refused."),
    field(&models::AskQuestionParams::period, "period")
        .describe("The period-close period this question belongs to (\"2026-05\", \"2026-Q2\"). Set it on every\n"
                  "question asked while closing a period: the app scopes each period's view to its own cards (cards\n"
                  "without a period show everywhere), and marking a period closed dismisses its open cards."),
    field(&models::AskQuestionParams::kind, "kind")
        .describe("Kind of interruption: \"login\" | \"judgment\" | \"setup\" | \"missing-doc\" | \"allocation\" |\n"
                  "\"payment\" | \"photos\". Optional, but set it whenever it is obvious.\n"
                  "\n"
                  "\"photos\" (the map editions) asks to read the photo library, e.g. business cards or badges the\n"
                  "person photographed. Put the grant first in `suggested_actions`, a label and the answer joined\n"
                  "by `=>`: on the Mac that press raises the system's Photos permission prompt and turns photo\n"
                  "reading on before your answer arrives. Such a card needs the Mac.\n"
                  "\n"
                  "\"payment\" (Pennyrook) is one bill to approve: the bill, the checks made, and pay / not yet /\n"
                  "don't pay. It can be answered on the phone; the bank's own confirmation afterwards is a separate\n"
                  "\"login\" card.\n"
                  "\n"
                  "\"allocation\" asks which set of books an item was for. The answer generalises: record the rule\n"
                  "it teaches, not only the one item it settles.\n"
                  "\n"
                  "\"login\" means answering needs a browser session on the Mac (strong authentication, a bank\n"
                  "re-login), so the phone companion cannot act on it.\n"
                  "\n"
                  "It is the only signal that turns the companion's \"Needs your Mac\" screen on, and it lets the app\n"
                  "count how many of its interruptions were logins."),
    field(&models::AskQuestionParams::suggested_actions, "suggested_actions")
        .defaulted()
        .describe(
            "Up to three one-press answers offered beneath the question. Each must be an answer, not a\n"
            "navigation (\"Show me\", \"Done, carry on\", \"I'll photograph it\", \"Send it without\"): pressing\n"
            "one submits it exactly as if the person had typed it, so a button that only scrolls a window\n"
            "cannot be expressed.\n"
            "\n"
            "Set them where the likely answers can be named, the likeliest first (the first is drawn as the\n"
            "filled button); leave them off where they cannot. A `setup` card normally has none.\n"
            "\n"
            "The free-text field is always present; the actions are shortcuts over it, never the only path."));

template <>
inline constexpr auto describe<models::AnswerQuestionParams> = record<models::AnswerQuestionParams>(
    "AnswerQuestionParams",
    field(&models::AnswerQuestionParams::slug, "slug").describe("Slug of the question to answer."),
    field(&models::AnswerQuestionParams::answer, "answer")
        .describe("The answer text (freeform). Written into the frontmatter and body."),
    field(&models::AnswerQuestionParams::answered_by, "answered_by")
        .describe("Who/what is answering: \"user\" | \"claude\" | etc. Defaults to \"user\"."),
    field(&models::AnswerQuestionParams::on_word_of, "on_word_of")
        .defaulted()
        .describe("Strategy only: `strategy` when it answers this card on the person's word in a talk with it. The "
                  "card then\n"
                  "says *by Strategy, on your word* and quotes `said`."),
    field(&models::AnswerQuestionParams::said, "said")
        .defaulted()
        .describe("With `on_word_of`: the person's own sentence that told it to."));

template <>
inline constexpr auto describe<models::DismissQuestionParams> = record<models::DismissQuestionParams>(
    "DismissQuestionParams",
    field(&models::DismissQuestionParams::slug, "slug").describe("Slug of the question to dismiss."),
    field(&models::DismissQuestionParams::reason, "reason").describe("Optional reason (appended to the body)."),
    field(&models::DismissQuestionParams::on_word_of, "on_word_of")
        .defaulted()
        .describe(
            "Strategy only: `strategy` when it dismisses this card on the person's word (see `answer_question`)."),
    field(&models::DismissQuestionParams::said, "said")
        .defaulted()
        .describe("With `on_word_of`: the person's own sentence that told it to."));

template <>
inline constexpr auto describe<models::ListQuestionsParams> = record<models::ListQuestionsParams>(
    "ListQuestionsParams",
    field(&models::ListQuestionsParams::status, "status")
        .describe("Status filter: \"open\" (default) | \"answered\" | \"dismissed\" | \"all\"."),
    field(&models::ListQuestionsParams::limit, "limit").describe("Max results (default 50)."));

QM_CODEC_COMPILED_ONCE(models::SuggestedActionParam);
QM_CODEC_COMPILED_ONCE(models::AskQuestionParams);
QM_CODEC_COMPILED_ONCE(models::AnswerQuestionParams);
QM_CODEC_COMPILED_ONCE(models::DismissQuestionParams);
QM_CODEC_COMPILED_ONCE(models::ListQuestionsParams);

}  // namespace qm::codec
