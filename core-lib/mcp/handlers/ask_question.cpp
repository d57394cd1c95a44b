#include "core-lib/mcp/handlers/ask_question.h"

#include <fmt/core.h>
#include <fmt/format.h>

#include <array>
#include <system_error>

#include "core-lib/services/card_outcomes.h"
#include "core-lib/mcp/handlers/question_card_text.h"
#include "core-lib/mcp/handlers/question_tools.h"
#include "core-lib/services/studios/favour_ask_card.h"
#include "core-lib/services/studios/favour_asks.h"
#include "core-lib/services/areas/stream_rounds.h"
#include "core-lib/services/areas/workstreams.h"
#include "core-lib/services/studios/strategy_replies.h"
#include "core-lib/services/studios/studio_briefs.h"
#include "base/edition_in_force.h"
#include "base/debug_quote.h"
#include "base/log.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/card_file.h"
#include "decisions/question_card.h"

namespace qm::mcp::handlers {
namespace fs = std::filesystem;

const std::string_view kAskQuestionDescription =
    "Raise a question for the user to resolve. Use this when triage or dreamer work hits a genuine "
    "ambiguity that can't be inferred from context (conflicting claims, two entities with the same name, "
    "an unclear date). Be frugal \u2014 one well-posed question beats five noisy ones. Writes a markdown "
    "file under Registry/{identity}/questions/ and returns its slug. An SSE `questions-changed` event "
    "fires once the watcher notices it.\n\n`question` is one short line: at most 100 characters and no "
    "line breaks. A longer question, or one with a line break, is rejected rather than trimmed. Put your "
    "working notes in `context`: it is never shown to the person or sent to the phone. `note` is the "
    "prose the person reads under the question, on the computer and on the phone. They are two separate "
    "arguments.\n\nEvery card is stamped with a `kind`: `login`, `judgment`, `setup`, `missing-doc`, "
    "`allocation`, or on Pennyrook `payment` (one bill to approve). The triage list draws its phrase "
    "from that field alone. On Fennick.AI a card without a `kind` is refused.\n\n`suggested_actions` are "
    "up to three one-press answers, likeliest first. Each is an answer, not a navigation. A `setup` card "
    "has none.\n\nA card whose `status` is `dismissed` and whose `dismissed_by` is `user` means the "
    "question was not relevant to the person (`dismiss_reason` says why): never ask it again. A card "
    "that repeats an open one, points at another card, or names something that does not exist is refused.";

namespace {

constexpr std::string_view kAskQuestionLog = "quillmoor::mcp::ask_question";
constexpr std::array<std::string_view, 6> kSectors = {"organic",   "audience",      "team",
                                                      "referrals", "partner_sales", "paid"};
constexpr std::string_view kWorkstreamsFolder = "Notes/tallyfern/workstreams";

using Swallowed = std::vector<std::pair<std::string, std::string>>;

// The field, or the value of the first swallowed pair of its name.
std::optional<std::string> field_or_swallowed(const std::optional<std::string>& field, const Swallowed& swallowed,
                                              std::string_view name) {
  if (field) return field;
  for (const auto& [key, value] : swallowed)
    if (key == name) return value;
  return std::nullopt;
}

// Trimmed; empty counts as absent.
std::optional<std::string> trimmed_present(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view t = base::trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool only_slug_characters(std::string_view text) {
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A value written bare on a line of its own must not hold a line break.
std::optional<std::string> line_break_refusal(std::string_view key, std::string_view value) {
  if (value.find_first_of("\r\n") == std::string_view::npos) return std::nullopt;
  return fmt::format(
      "`{}` runs to more than one line: front matter is one line per key, so a second line would "
      "become a key of its own. Got: {}",
      key, base::debug_quoted(value));
}

struct Fields {
  std::optional<std::string> about, talk, sector, bet, studio, workstream, list;
};

// The vault as the call found it, from the one configuration it read: a
// failure only for the checks that need it.
using CallVault = RpcResult<fs::path>;

// The field rules; a refusal text, or a failure to find the vault.
std::variant<Fields, std::string, RpcError> check_fields(const CallVault& root, const models::AskQuestionParams& p,
                                                         const Swallowed& sw) {
  Fields f;
  const auto get = [&](const std::optional<std::string>& field, std::string_view name) {
    return trimmed_present(field_or_swallowed(field, sw, name));
  };
  if (auto about = get(p.about, "about")) {
    if (!only_slug_characters(*about))
      return fmt::format(
          "`about: {}` is not a slug: use the party or asset file's name without `.md`, lowercase "
          "letters, digits and hyphens (`first-client`).",
          *about);
    f.about = about;
  }
  if (auto talk = get(p.talk, "talk")) {
    const std::string word = base::ascii_lower(*talk);
    if (word == "yes" || word == "true") {
      f.talk = "yes";
    } else if (word == "no" || word == "false") {
      f.talk = "no";
    } else {
      return fmt::format(
          "`talk: {}` is not `yes` or `no`: `yes` when the move means a live conversation (a call, a "
          "video call, a meeting, a demo, a visit, an event, or a message asking for one), `no` for "
          "everything written (a mail, a reply, a chat, a comment, a post).",
          word);
    }
  }
  if (auto sector = get(p.sector, "sector")) {
    if (std::find(kSectors.begin(), kSectors.end(), *sector) == kSectors.end())
      return fmt::format("`sector: {}` is not a sector: use one of {}.", *sector, fmt::join(kSectors, ", "));
    f.sector = sector;
  }
  if (auto bet = get(p.bet, "bet")) {
    std::string name = *bet;
    while (name.ends_with(".md")) name.resize(name.size() - 3);
    if (name.empty() || !only_slug_characters(name))
      return fmt::format("`bet: {}` is not a slug: use the bet's file name in the map's bets/ without `.md`.", name);
    f.bet = name;
  }
  if (auto studio = get(p.studio, "studio")) {
    if (!root) return root.error();
    const auto home = services::studio_home(*root);
    const std::string folder = home.folder.value_or("Notes/quillmoor/studios");
    if (!valid_slug_as_is(*studio) || !is_file(*root / folder / *studio / "CHARTER.md"))
      return fmt::format("`studio: {}` is not a studio in this vault ({}/<name>/CHARTER.md).", *studio, folder);
    f.studio = studio;
  }
  const auto workstream = get(p.workstream, "workstream");
  if (auto list = get(p.list, "list")) {
    const std::string word = base::ascii_lower(*list);
    if (word != "team" && word != "business" && word != "personal")
      return fmt::format(
          "`list: {}` is not a list: use `business` (a set for the person's company) or `team` (a "
          "team vault).",
          word);
    f.list = word;
  }
  if (workstream) {
    if (!root) return root.error();
    if (!valid_slug_as_is(*workstream) || !is_file(*root / kWorkstreamsFolder / *workstream / "CHARTER.md"))
      return fmt::format("`workstream: {}` is not a workstream in this vault ({}/<name>/CHARTER.md).", *workstream,
                         kWorkstreamsFolder);
    f.workstream = workstream;
  }
  return f;
}

ToolAnswer refuse(std::string text) { return tool_error(std::move(text)); }

// The question's own rules: not empty, one line, and short.
std::optional<ToolAnswer> refuse_question_text(const std::string& question) {
  if (question.empty()) return refuse("question text cannot be empty");
  if (question.find_first_of("\r\n") != std::string::npos)
    return refuse(
        "the question runs to more than one line. Frontmatter is one line per key and three readers scan lines rather "
        "than parsing YAML, so a second line silently becomes a key of its own. Keep `question` to one short line and "
        "move the rest into `context`, which is a whole paragraph, renders under the question on the card, and is "
        "where the amounts and the reasoning belong. Got: " +
        base::debug_quoted(question));
  if (auto refusal = control_character_refusal("question", question)) return refuse(*refusal);
  if (const std::size_t length = base::utf8_length(question); length > kQuestionLimit)
    return refuse(fmt::format(
        "the question is {} characters; at most {} are allowed. The Mac draws the questions past the open one as "
        "ONE-LINE rows, so a paragraph arrives as a fragment ending mid-amount. **Nothing is lost by shortening it**: "
        "put the detail — the amounts, the vendor, the reasoning — in `context`, which is a whole paragraph and "
        "renders under the question on the card. The question is the ask; the context is the evidence for it. Got: {}",
        length, kQuestionLimit, base::debug_quoted(question)));
  return std::nullopt;
}

// Values written bare must stay on their line, and hold no control
// character.
std::optional<ToolAnswer> refuse_multi_line_values(const models::AskQuestionParams& params,
                                                   const std::optional<std::string>& period,
                                                   const std::optional<std::string>& books) {
  const auto refusal = [](std::string_view key, std::string_view value) {
    auto why = line_break_refusal(key, value);
    return why ? why : control_character_refusal(key, value);
  };
  const std::vector<std::pair<std::string_view, const std::optional<std::string>*>> bare = {
      {"asked_by", &params.asked_by}, {"urgency", &params.urgency}, {"period", &period}, {"books", &books}};
  for (const auto& [key, value] : bare)
    if (*value)
      if (auto why = refusal(key, **value)) return refuse(*why);
  for (const auto* list : {&params.related_entities, &params.related_assets})
    for (const std::string& item : *list)
      if (auto why = refusal(list == &params.related_entities ? "related_entities" : "related_assets", item))
        return refuse(*why);
  return std::nullopt;
}

// The draft to review named by `review`, when given: a Markdown file that
// exists, found from the vault's root when the path is relative.
std::optional<ToolAnswer> find_review_draft(const CallVault& root, const models::AskQuestionParams& params,
                                            const Swallowed& sw, std::optional<std::string>& review) {
  if (auto given = trimmed_present(field_or_swallowed(params.review, sw, "review"))) {
    if (auto refusal = control_character_refusal("review", *given)) return refuse(*refusal);
    if (!root) return std::unexpected(root.error());
    const fs::path path = fs::path(*given).is_absolute() ? fs::path(*given) : *root / *given;
    if (path.extension() != ".md")
      return refuse(
          fmt::format("`review: {}` is not a Markdown file: name the draft's .md file. The app draws it with "
                      "review-md (diagrams and the images beside it included), so do not render it yourself.",
                      *given));
    if (!is_file(path))
      return refuse(
          fmt::format("`review: {}` does not exist ({}): write the draft first, then ask.", *given, path.string()));
    review = path.string();
  }
  return std::nullopt;
}

// Swallowed parameters with no home are dropped, each with a warning.
void warn_homeless_swallowed(const Swallowed& sw) {
  static constexpr std::array<std::string_view, 12> kHomes = {
      "bet", "kind", "talk", "list", "books", "about", "period", "review", "sector", "studio", "chores", "workstream"};
  for (const auto& [name, value] : sw)
    if (std::find(kHomes.begin(), kHomes.end(), name) == kHomes.end())
      log::warn(kAskQuestionLog, "ask_question: swallowed parameter `{}` has no home here and was dropped", name);
}

// Suggested actions, or those found inside `context`.
std::vector<models::SuggestedActionParam> question_actions(const models::AskQuestionParams& params,
                                                           const SwallowedRepair& repair) {
  std::vector<models::SuggestedActionParam> actions;
  for (const models::SuggestedAction& action : params.suggested_actions)
    actions.push_back(models::suggested_action_param(action));
  if (actions.empty() && repair.suggested_actions) {
    if (auto parsed = parse_swallowed_actions(*repair.suggested_actions)) {
      actions = std::move(*parsed);
    } else {
      log::warn(kAskQuestionLog,
                "ask_question: swallowed suggested_actions were not a JSON array of {{label, answer}} — leaving the "
                "buttons off rather than guessing");
    }
  }
  return actions;
}

// Refuses a question that repeats an open card, a note that wants a review
// page, and a card that points at another open card; sets `similar_warning`
// when a recent card asked something close.
std::optional<ToolAnswer> refuse_repeated_question(const fs::path& folder, const std::string& question,
                                                   const models::AskQuestionParams& params,
                                                   const SwallowedRepair& repair,
                                                   const std::optional<std::string>& review,
                                                   std::string& similar_warning) {
  const std::vector<QuestionCardSummary> recent = recent_question_cards(folder);
  const SimilarityFinding found = find_similar_question(question, params.period, recent);
  if (const auto* dup = std::get_if<DuplicateQuestion>(&found))
    return refuse(fmt::format(
        "Not asked — `{}` is already OPEN and asks the same thing:\n  \"{}\"\n\nThey are looking at that card now; "
        "a second one is noise. Read it, and if this is genuinely a different question, ask it in words that say how "
        "it differs.",
        dup->card.slug, dup->card.question));
  if (const auto* similar = std::get_if<SimilarQuestion>(&found)) {
    const auto& c = similar->card;
    const std::string answered =
        c.answer && !base::trim(*c.answer).empty() ? "\n   They answered: \"" + *c.answer + "\"" : std::string();
    similar_warning = fmt::format(
        "\n\n⚠️ Similar to `{}` ({}): \"{}\"{}\nIf that settles it, dismiss the card you "
        "just wrote.",
        c.slug, c.status, c.question, answered);
  }
  if (auto why = note_needs_review_page(repair.note, review.has_value()))
    return refuse(fmt::format(
        "Not asked — {}, and there is no `review:` page. On the phone a note is a block of text with no *Open "
        "review* button. Put the table or the long reasoning on a Markdown page beside your work, pass its path as "
        "`review:`, and keep the note to what to decide and your pick in a few lines.",
        *why));
  if (auto pointed = open_card_pointed_at(question, repair.note, recent))
    return refuse(fmt::format(
        "Not asked — this card points at `{}`, which is still open: \"{}\". That card is the question; a card that "
        "announces, explains or waits on another one is noise. If you have something to add, it belongs in what "
        "you do when that card is answered. If this card asks something else, ask it without sending the person to "
        "the other card.",
        pointed->slug, pointed->question));
  return std::nullopt;
}

// A favour ask carries no figure the close of `period` did not record.
std::optional<ToolAnswer> refuse_unrecorded_favour_figures(const CallVault& root, const std::string& period,
                                                           const std::string& question, const SwallowedRepair& repair) {
  if (!root) return std::unexpected(root.error());
  const models::AskLedger ledger = services::read_ask_ledger(*root);
  for (const models::AskEntry& entry : ledger.asks) {
    if (entry.period != period) continue;
    const std::string text = question + "\n" + repair.note.value_or("");
    if (auto refusal = services::check_favour_ask_text(text, entry.facts.value_or(models::Facts{}), period))
      return refuse(*refusal);
    break;
  }
  return std::nullopt;
}

// The card's Markdown with the fields the card record does not carry, each
// after `asked_at`.
std::string question_card_markdown(const decisions::QuestionCard& card, const Fields& fields,
                                   const std::optional<std::string>& review, bool copy, bool chores) {
  std::string text = decisions::render_question_markdown(card);
  text = insert_after_asked_at(std::move(text), "talk", fields.talk);
  text = insert_after_asked_at(std::move(text), "about", fields.about);
  text = insert_after_asked_at(std::move(text), "review",
                               review ? std::optional(yaml_escape_question_value(*review)) : std::nullopt);
  text = insert_after_asked_at(std::move(text), "sector", fields.sector);
  text = insert_after_asked_at(std::move(text), "bet", fields.bet);
  text = insert_after_asked_at(std::move(text), "studio", fields.studio);
  text = insert_after_asked_at(std::move(text), "workstream", fields.workstream);
  text = insert_after_asked_at(std::move(text), "list", fields.list);
  text = insert_after_asked_at(std::move(text), "copy", copy ? std::optional<std::string>("true") : std::nullopt);
  text = insert_after_asked_at(std::move(text), "chores", chores ? std::optional<std::string>("true") : std::nullopt);
  return text;
}

// Written through the card writer: a chores card replaced whole, a new
// card created only where nothing stands yet.
Result<void> write_question_card(const fs::path& card_path, bool replace, const std::string& text) {
  Result<void> written;
  if (replace) {
    auto replaced = decisions::update_card_file(
        card_path, [&](std::optional<std::string_view>) -> Result<std::optional<std::string>> { return text; });
    if (!replaced) written = std::unexpected(replaced.error());
  } else {
    written = decisions::write_card_file(card_path, std::nullopt, text);
  }
  return written;
}

}  // namespace

ToolAnswer ask_question(const ToolServer& server, const models::AskQuestionParams& params) {
  // 1. The question: one short line.
  const std::string question(base::trim(params.question));
  if (auto refusal = refuse_question_text(question)) return std::move(*refusal);

  // 2-4. Folder, time, name, urgency and who asks. The configuration is
  // read once: every check below and the write see the same vault.
  auto config = load_app_config(server.config_path);
  if (!config) return std::unexpected(config.error());
  const CallVault root = configured_vault_root(*config);
  auto folder = active_questions_dir(server, *config);
  if (!folder) return std::unexpected(folder.error());
  std::string asked_at = timestamp_now();
  const std::string urgency = base::unicode_lower(params.urgency.value_or("medium"));
  const std::string asked_by = params.asked_by.value_or("claude");

  // 5. Parameters a model closed with the wrong tag.
  SwallowedRepair repair = repair_swallowed_parameters(params.context, params.note, !params.suggested_actions.empty());
  if (!repair.changed.empty())
    log::warn(kAskQuestionLog,
              "ask_question: the call carried {} inside `context` — split them out (the model closed a parameter with "
              "the wrong tag)",
              fmt::join(repair.changed, ", "));
  const Swallowed& sw = repair.others;

  // 6. Period, books and kind, unchanged.
  const std::optional<std::string> period = field_or_swallowed(params.period, sw, "period");
  std::optional<std::string> books = field_or_swallowed(params.books, sw, "books");
  const std::optional<std::string> kind_field = field_or_swallowed(params.kind, sw, "kind");

  if (auto refusal = refuse_multi_line_values(params, period, books)) return std::move(*refusal);

  // 7. Field rules.
  auto checked = check_fields(root, params, sw);
  if (auto* failure = std::get_if<RpcError>(&checked)) return std::unexpected(std::move(*failure));
  if (auto* refusal = std::get_if<std::string>(&checked)) return refuse(*refusal);
  const Fields fields = std::get<Fields>(checked);

  // 8. A workstream's goals card the Week screen shows instead is refused;
  // a workstream's card without books goes to the books of its area.
  if (fields.workstream) {
    if (!root) return std::unexpected(root.error());
    if (auto refusal = services::stream_goal_card_refusal(*root, base::edition_in_force(), *fields.workstream))
      return refuse(*refusal);
    if (!books || base::trim(*books).empty()) books = services::workstream_area_set(*root, *fields.workstream);
  }

  // 9. The draft to review.
  std::optional<std::string> review;
  if (auto refusal = find_review_draft(root, params, sw, review)) return std::move(*refusal);

  // 10. A chores card updates the open one of the same books.
  std::string slug = unique_question_stem(*folder, question_file_stem(question, asked_at));
  fs::path card_path = *folder / (slug + ".md");
  const auto chores_value = field_or_swallowed(params.chores, sw, "chores");
  const std::string chores_word = chores_value ? base::ascii_lower(base::trim(*chores_value)) : std::string();
  const bool chores = chores_word == "yes" || chores_word == "true";
  std::optional<ChoresCard> chores_card;
  if (chores) {
    chores_card = latest_open_chores_card(*folder, books);
    if (chores_card) {
      card_path = chores_card->path;
      slug = chores_card->slug;
      if (chores_card->asked_at) asked_at = *chores_card->asked_at;
    }
  }

  // 11. Swallowed parameters with no home.
  warn_homeless_swallowed(sw);

  // 12. Kind.
  const CardValueCheck kind = check_card_kind(kind_field);
  if (kind.refusal) return refuse(*kind.refusal);

  // 13. Suggested actions, or those found inside `context`.
  std::vector<models::SuggestedActionParam> actions = question_actions(params, repair);

  // 14. A copy draft must prove the person's words.
  bool copy = false;
  if (review) {
    if (!root) return std::unexpected(root.error());
    auto words = check_person_words(*root, *folder, *review);
    if (auto* refusal = std::get_if<std::string>(&words)) return refuse(*refusal);
    copy = std::get<bool>(words);
  }

  // 15. Actions on disk.
  const CardValueCheck on_disk = check_suggested_actions(actions);
  if (on_disk.refusal) return refuse(*on_disk.refusal);

  // 16-17. Duplicates, long notes and cards about cards.
  std::string similar_warning;
  if (!chores_card) {
    if (auto refusal = refuse_repeated_question(*folder, question, params, repair, review, similar_warning))
      return std::move(*refusal);
  }

  // 18. A favour ask carries no figure the close did not record.
  if (kind.value == "favour" && period && !period->empty()) {
    if (auto refusal = refuse_unrecorded_favour_figures(root, *period, question, repair)) return std::move(*refusal);
  }

  // 19. The card text.
  decisions::QuestionCard card;
  card.slug = slug;
  card.question = question;
  card.status = "open";
  card.asked_by = asked_by;
  card.asked_at = asked_at;
  card.urgency = urgency;
  card.context = repair.context;
  card.note = repair.note;
  card.related_entities = params.related_entities;
  card.related_assets = params.related_assets;
  card.period = period;
  card.kind = kind.value;
  card.books = books;
  card.suggested_actions = on_disk.value;
  const std::string text = question_card_markdown(card, fields, review, copy, chores);

  // 20. Written through the card writer, its asking noted first: a card of
  // this slug answered before is not taken for this one rewritten.
  if (!chores_card) services::note_card_asked(server.registry_dir.parent_path(), slug, asked_at);
  const Result<void> written = write_question_card(card_path, chores_card.has_value(), text);
  if (!written) return std::unexpected(internal_error("Failed to write question: " + written.error().message()));

  // 21. A card of the Strategy studio is its latest reply on Home's row.
  if (fields.studio && root) (void)services::write_studio_last_reply(*root, *fields.studio, asked_at, slug, question);

  return reply(fmt::format("{} question {}.\n  file: {}\n  urgency: {}\n  asked_by: {}{}",
                           chores_card ? "Updated the map's chores card," : "Created", slug, card_path.string(),
                           urgency, asked_by, similar_warning));
}

}  // namespace qm::mcp::handlers
