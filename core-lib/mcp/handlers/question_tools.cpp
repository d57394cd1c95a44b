#include "core-lib/mcp/handlers/question_tools.h"

#include <fmt/core.h>

#include <system_error>
#include <vector>

#include "core-lib/mcp/handlers/index_access.h"
#include "core-lib/mcp/handlers/question_card_text.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/text.h"
#include "base/unicode.h"
#include "codec/yaml_value.h"
#include "core-lib/vault/question_cards.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"
#include "decisions/question_card.h"
#include "decisions/setup_brief.h"

namespace qm::mcp::handlers {
namespace fs = std::filesystem;

const std::string_view kAnswerQuestionDescription =
    "Answer a previously-asked question. Sets status=answered, records the answer text + answered_at "
    "timestamp, and appends the answer to the file body. Use the slug returned by ask_question or "
    "list_open_questions. An agent answers in its own name (`answered_by`, default \"claude\"); only the "
    "person's own answers, given in the app, count as theirs.";
const std::string_view kDismissQuestionDescription =
    "Dismiss a question without answering (e.g. it turned out not to be a real ambiguity, or is stale). "
    "Sets status=dismissed. Optional reason is appended to the body.";
const std::string_view kListOpenQuestionsDescription =
    "List questions by status (default: open). Returns slug, question text, status, asked/answered "
    "timestamps, and file path. Use this at the start of a utility/dreamer run so you can apply "
    "user-answered questions before doing new work.";

namespace {

constexpr std::string_view kAgentName = "claude";

RpcError invalid_params(std::string message) { return RpcError{kInvalidParams, std::move(message), {}}; }

bool holds_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string collapse_white_space(std::string_view text) {
  std::string out;
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Char c = base::decode_utf8_at(text, i);
    if (base::is_white_space(c.cp)) {
      if (!word.empty()) out += (out.empty() ? "" : " ") + std::exchange(word, {});
    } else {
      word.append(text.substr(i, c.len));
    }
    i += c.len;
  }
  if (!word.empty()) out += (out.empty() ? "" : " ") + word;
  return out;
}

}  // namespace

RpcResult<fs::path> active_questions_dir(const ToolServer& server) {
  auto config = load_app_config(server.config_path);
  if (!config) return std::unexpected(config.error());
  return active_questions_dir(server, *config);
}

RpcResult<fs::path> active_questions_dir(const ToolServer& server, const models::AppConfig& config) {
  if (!config.active_identity_id)
    return std::unexpected(internal_error("No active identity configured — cannot locate questions folder"));
  // An id that is not one plain file name would lead out of the registry.
  auto folder = vault::identity_questions_dir(server.registry_dir, *config.active_identity_id);
  if (!folder) return std::unexpected(internal_error("No active identity configured — cannot locate questions folder"));
  // Cards are written into the folder its links lead to, and only inside the
  // vault: a questions folder linked out of it is refused, nothing made there.
  auto made = services::VaultFence::for_registry(server.registry_dir, &config).make_folders(*folder);
  if (!made) return std::unexpected(internal_error(made.error().display()));
  return *made;
}

RpcResult<fs::path> find_question_file(const ToolServer& server, std::string_view slug) {
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  auto statement =
      (*db)->prepare("SELECT file_path FROM entities WHERE entity_type = 'question' AND slug = ?1 LIMIT 1");
  if (!statement) return std::unexpected(internal_error("SQL prepare: " + statement.error().message()));
  if (statement->bind(1, slug)) {
    auto row = statement->step();
    // A card is the file named by its slug: another file that claims the
    // slug (a round can write one) never stands for it.
    if (row && *row)
      if (auto path = statement->optional_text(0);
          path && *path && fs::path(**path).filename() == std::string(slug) + ".md")
        return fs::path(**path);
  }
  auto folder = active_questions_dir(server);
  if (!folder) return std::unexpected(folder.error());
  const fs::path name(slug);
  const bool plain = !slug.empty() && slug != "." && slug != ".." &&
                     slug.find_first_of("/\\") == std::string_view::npos && !name.has_root_name();
  std::error_code ec;
  const fs::path card = *folder / (std::string(slug) + ".md");
  if (!plain || !fs::exists(fs::symlink_status(card, ec)))
    return std::unexpected(invalid_params(fmt::format("Question '{}' not found", slug)));
  return card;
}

std::variant<std::monostate, OnWordOf, std::string> check_on_word_of(const std::optional<std::string>& on_word_of,
                                                                     const std::optional<std::string>& said) {
  if (!on_word_of) return std::monostate{};
  const std::string_view who = base::trim(*on_word_of);
  if (who.empty()) return std::monostate{};
  if (who != "strategy")
    return fmt::format("`on_word_of: {}`: only Strategy (`strategy`) acts on the person's word", who);
  const std::string words = said ? collapse_white_space(*said) : std::string();
  if (words.empty())
    return std::string("`on_word_of: strategy` needs `said`: the person's own sentence that told Strategy to");
  return OnWordOf{"strategy", words};
}

namespace {

// The line value `answered_by` is written as: one a reader reads back as
// the name given, quotes and escapes included.
std::string answered_by_value(std::string_view who) { return decisions::question_plain_value(who); }

// Whether a reading of a name is the person's mark: `user` in any case, or
// no name at all, trimmed as the card's readers trim it, with what shows
// nothing on a screen (U+200B, bidirectional marks) left out, so that no
// look-alike of the mark passes for an agent's name.
bool is_the_persons_mark(std::string_view reading) {
  std::string shown;
  for (std::size_t i = 0; i < reading.size();) {
    const base::Utf8Char c = base::decode_utf8_at(reading, i);
    if (base::is_printable(c.cp)) shown.append(reading, i, c.len);
    i += c.len;
  }
  const std::string_view name = base::trim(shown);
  return name.empty() || base::ascii_lower(name) == "user";
}

// Whether `who` reads as the person's mark: as the card readers read it
// back once written, or as they would read the text itself on the line
// (its quotes and escapes taken as YAML takes them, `"us\x65r"` as user):
// a name spelled to pass for the mark is the mark, however it is stored.
bool reads_as_the_persons_mark(std::string_view who) {
  const auto card =
      decisions::set_frontmatter_fields("---\nstatus: answered\n---\n", {{"answered_by", answered_by_value(who)}});
  if (!card || is_the_persons_mark(decisions::read_card_fields(*card).answered_by.value_or(""))) return true;
  const std::string line = "answered_by: " + std::string(who);
  if (is_the_persons_mark(decisions::frontmatter_line_value(line).value_or(""))) return true;
  const auto yaml = codec::yaml::read_mapping(line);
  const codec::yaml::Value* read = yaml ? yaml->find("answered_by") : nullptr;
  return read && read->kind == codec::yaml::Value::Kind::String && is_the_persons_mark(read->text);
}

// What the person decided of the card, as its file tells it: their own
// answer (the answered_via only their channel writes), or
// their setting it aside, which the app writes in their name and a round's
// own dismissal never does; or a card only the person answers.
PersonsDecision persons_decision_in(const fs::path& card, std::string_view text) {
  const decisions::CardFields fields = decisions::read_card_fields(text);
  // The first question and the consent are the person's to give: an
  // agent's word in either would be taken as theirs, or take the card off
  // their queue while the gate still says it waits there.
  if (decisions::is_business_setup_card({card.filename().string(), fields.kind, fields.status, std::nullopt}))
    return PersonsDecision::first_question;
  if (fields.kind == "consent" || fields.slug == services::kConsentCardSlug ||
      card.stem().string() == services::kConsentCardSlug)
    return PersonsDecision::consent;
  if (fields.status == "dismissed")
    return base::trim(decisions::frontmatter_field(text, "dismissed_by").value_or("")) == "user"
               ? PersonsDecision::set_aside
               : PersonsDecision::none;
  if (fields.status == "answered" && !base::trim(fields.answered_via.value_or("")).empty())
    return PersonsDecision::answered;
  return PersonsDecision::none;
}

// What the person decided of the card, by its file or the daemon's records
// (an older copy of a card they settled, put back, is still theirs).
PersonsDecision decision_in(const fs::path& vault, const fs::path& card, std::string_view text) {
  const PersonsDecision persons = persons_decision_in(card, text);
  if (persons != PersonsDecision::none) return persons;
  if (const auto settled = services::card_settled(vault, card, text); settled && settled->by_person)
    return settled->status == "answered" ? PersonsDecision::answered : PersonsDecision::set_aside;
  return PersonsDecision::none;
}

// The reason a dismissal's body addition gives: what follows its heading.
std::string reason_of_section(const std::optional<std::string>& section) {
  if (!section) return {};
  const std::size_t body = section->find("\n\n");
  return body == std::string::npos ? std::string() : services::one_line_reason(section->substr(body + 2));
}

}  // namespace

RpcResult<void> write_question_answer(const fs::path& card, std::string_view status,
                                      const std::optional<std::string>& answered_by,
                                      const std::optional<std::string>& answered_at,
                                      const std::optional<std::string>& answer,
                                      const std::optional<std::string>& body_addition,
                                      const std::optional<fs::path>& persons_vault, PersonsDecision* persons_decision) {
  std::vector<decisions::FieldUpdate> updates{{"status", std::string(status)}};
  if (answered_by) updates.emplace_back("answered_by", answered_by_value(*answered_by));
  if (answered_at) updates.emplace_back("answered_at", *answered_at);
  if (answer) updates.emplace_back("answer", yaml_escape_question_value(*answer));
  std::optional<RpcError> refusal;
  std::optional<services::CardOutcome> noted;
  auto written = decisions::update_card_file(
      card, [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        if (!text) {
          refusal = internal_error(fmt::format("Failed to read question {}: No such file or directory", card.string()));
          return std::nullopt;
        }
        if (persons_vault) {
          // A try sent round again by a change of the card finds its own note.
          const auto own = noted ? services::card_outcome_of(*persons_vault, noted->slug) : std::nullopt;
          if (const PersonsDecision decided = decision_in(*persons_vault, card, *text);
              decided != PersonsDecision::none && !(own && own == noted)) {
            if (persons_decision) *persons_decision = decided;
            return std::nullopt;
          }
        }
        if (auto fault = decisions::frontmatter_fault(*text)) {
          refusal = internal_error(fmt::format("question file {} cannot be marked {}, so it was not written: {}",
                                               card.string(), status, decisions::fault_text(*fault)));
          return std::nullopt;
        }
        auto updated = decisions::set_frontmatter_fields(*text, updates);
        if (!updated) {
          refusal = internal_error(fmt::format("question file {} has no frontmatter", card.string()));
          return std::nullopt;
        }
        if (auto taken = decisions::check_answer_taken(*updated, updates); !taken) {
          refusal = internal_error(fmt::format("question file {} cannot be marked {}, so it was not written: {}",
                                               card.string(), status, taken.error().display()));
          return std::nullopt;
        }
        // The body stays byte for byte as it was: only the front matter changes.
        if (auto original = decisions::split_card_frontmatter(*text)) {
          const std::size_t close = updated->find("\n---\n");
          if (close != std::string::npos) *updated = updated->substr(0, close + 5) + original->body;
        }
        if (body_addition) {
          while (!updated->empty() && updated->back() == '\n') updated->pop_back();
          *updated += updated->ends_with("---") ? "\n" : "\n\n";
          *updated += *body_addition;
        }
        // Noted before the card is renamed, under its lock: no writer after
        // this one takes the card, whatever copy of it is put back.
        if (persons_vault) {
          const decisions::CardFields fields = decisions::read_card_fields(*updated);
          if (fields.slug) {
            services::CardOutcome outcome{*fields.slug,
                                          services::card_created(*updated),
                                          std::string(status),
                                          answered_by ? std::string(base::trim(*answered_by)) : std::string("agent"),
                                          answered_at.value_or(timestamp_now()),
                                          answer.value_or(""),
                                          status == "dismissed" ? reason_of_section(body_addition) : std::string()};
            if (status == "answered") outcome.answer = fields.answer.value_or("");
            if (auto kept = services::note_card_outcome(*persons_vault, outcome); kept) noted = std::move(outcome);
          }
        }
        return std::move(*updated);
      });
  if ((refusal || !written || (persons_decision && *persons_decision != PersonsDecision::none)) && noted)
    services::forget_card_outcome(*persons_vault, *noted);
  if (refusal) return std::unexpected(std::move(*refusal));
  if (!written)
    return std::unexpected(
        internal_error(fmt::format("Failed to write question {}: {}", card.string(), written.error().message())));
  return {};
}

void set_question_fields(const fs::path& card, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<decisions::FieldUpdate> updates;
  for (const auto& [key, value] : fields) updates.emplace_back(key, yaml_escape_question_value(value));
  (void)decisions::update_card_file(card,
                                    [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
                                      if (!text) return std::nullopt;
                                      return decisions::set_frontmatter_fields(*text, updates);
                                    });
}

namespace {

std::string persons_decision_stands(std::string_view slug, PersonsDecision decided, std::string_view not_done) {
  if (decided == PersonsDecision::first_question)
    return fmt::format(
        "Question {} is the person's own first question; only they answer it, in the app or with `quillmoor_daemon "
        "app first-answer`, so it was not {}",
        slug, not_done);
  if (decided == PersonsDecision::consent)
    return fmt::format(
        "Question {} asks for the person's own consent; only they give it, in the app or on their phone, so it was "
        "not {}",
        slug, not_done);
  if (decided == PersonsDecision::set_aside)
    return fmt::format("Question {} was set aside by the person; their decision stands, so it was not {}", slug,
                       not_done);
  return fmt::format("Question {} was answered by the person; their answer stands, so it was not {}", slug, not_done);
}

}  // namespace

ToolAnswer answer_question(const ToolServer& server, const models::AnswerQuestionParams& params) {
  const std::string answer(base::trim(params.answer));
  if (answer.empty()) return tool_error("answer text cannot be empty");
  auto card = find_question_file(server, params.slug);
  if (!card) return std::unexpected(card.error());
  const std::string now = timestamp_now();
  auto word = check_on_word_of(params.on_word_of, params.said);
  if (const auto* refusal = std::get_if<std::string>(&word)) return tool_error(*refusal);
  const auto* person = std::get_if<OnWordOf>(&word);
  std::string who;
  if (person) {
    who = person->who;
  } else {
    // The agent answers in its own name: the person's mark ("user", or no
    // name at all) is theirs alone, and a name must stay one line.
    who = params.answered_by ? std::string(base::trim(*params.answered_by)) : std::string(kAgentName);
    if (who.empty()) who = std::string(kAgentName);
    if (holds_line_break(who)) return tool_error("`answered_by` must be one line: the name of whoever answers");
    if (auto refusal = control_character_refusal("answered_by", who)) return tool_error(*refusal);
    if (reads_as_the_persons_mark(who))
      return tool_error(
          "`answered_by: user` is the person's own mark, given when they answer in the app: answer in your own name "
          "(leave `answered_by` out, or name your round)");
  }
  std::string section = "## Answer (" + now + ")\n\n";
  if (person) section += "By Strategy, on your word: “" + person->said + "”\n\n";
  section += answer + "\n";
  PersonsDecision decided = PersonsDecision::none;
  if (auto written = write_question_answer(*card, "answered", who, now, answer, section,
                                           server.registry_dir.parent_path(), &decided);
      !written)
    return std::unexpected(written.error());
  if (decided != PersonsDecision::none)
    return tool_error(persons_decision_stands(params.slug, decided,
                                              decided == PersonsDecision::answered ? "answered again" : "answered"));
  if (person) set_question_fields(*card, {{"on_word_of", "strategy"}, {"said", person->said}});
  return reply(fmt::format("Answered question {}.\n  file: {}\n  answered_by: {}", params.slug, card->string(), who));
}

ToolAnswer dismiss_question(const ToolServer& server, const models::DismissQuestionParams& params) {
  auto card = find_question_file(server, params.slug);
  if (!card) return std::unexpected(card.error());
  const std::string now = timestamp_now();
  auto word = check_on_word_of(params.on_word_of, params.said);
  if (const auto* refusal = std::get_if<std::string>(&word)) return tool_error(*refusal);
  const auto* person = std::get_if<OnWordOf>(&word);
  std::optional<std::string> note = params.reason;
  if (person) {
    const std::string line = "By Strategy, on your word: “" + person->said + "”";
    note = params.reason ? line + "\n\n" + *params.reason : line;
  }
  std::optional<std::string> section;
  if (note) section = "## Dismissed (" + now + ")\n\n" + *note + "\n";
  PersonsDecision decided = PersonsDecision::none;
  if (auto written = write_question_answer(*card, "dismissed", std::nullopt, std::nullopt, std::nullopt, section,
                                           server.registry_dir.parent_path(), &decided);
      !written)
    return std::unexpected(written.error());
  if (decided != PersonsDecision::none)
    return tool_error(persons_decision_stands(params.slug, decided,
                                              decided == PersonsDecision::set_aside ? "dismissed again" : "dismissed"));
  if (person)
    set_question_fields(*card, {{"dismissed_by", "strategy"}, {"on_word_of", "strategy"}, {"said", person->said}});
  return reply(fmt::format("Dismissed question {}.\n  file: {}", params.slug, card->string()));
}

ToolAnswer list_open_questions(const ToolServer& server, const models::ListQuestionsParams& params) {
  const std::string filter = base::unicode_lower(params.status.value_or("open"));
  const std::int64_t limit = params.limit.value_or(50);
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  const bool all = filter == "all";
  auto statement = (*db)->prepare(
      all ? "SELECT slug, name, COALESCE(status, 'open'), file_path, date_start, date_end FROM entities WHERE "
            "entity_type = 'question' ORDER BY date_start DESC LIMIT ?1"
          : "SELECT slug, name, COALESCE(status, 'open'), file_path, date_start, date_end FROM entities WHERE "
            "entity_type = 'question' AND COALESCE(status, 'open') = ?2 ORDER BY date_start DESC LIMIT ?1");
  if (!statement) return std::unexpected(internal_error("SQL prepare: " + statement.error().message()));
  if (auto bound = statement->bind(1, limit); !bound)
    return std::unexpected(internal_error("SQL query: " + bound.error().message()));
  if (!all)
    if (auto bound = statement->bind(2, filter); !bound)
      return std::unexpected(internal_error("SQL query: " + bound.error().message()));
  // The consent is the acceptance record's to tell, whatever its card says:
  // once the person has accepted, a consent card that still reads open (a
  // copy from another computer, one the daemon has not settled yet) asks
  // nothing, and an agent listing what waits must not take it for waiting.
  const bool consent_given = services::browser_handover_accepted(server.registry_dir.parent_path());
  std::vector<std::string> entries;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(internal_error("SQL query: " + row.error().message()));
    if (!*row) break;
    auto slug = statement->text(0);
    auto name = statement->text(1);
    auto status = statement->text(2);
    auto file = statement->text(3);
    if (!slug || !name || !status || !file) continue;
    if (consent_given && *slug == services::kConsentCardSlug && *status == "open") {
      if (!all) continue;
      *status = "answered";
    }
    auto start = statement->optional_text(4);
    auto end = statement->optional_text(5);
    const std::string started = start && *start ? **start : std::string("?");
    const std::string answered = end && *end ? " (answered " + **end + ")" : std::string();
    entries.push_back(
        fmt::format("- [{}] {} — {}{}\n    slug: {}\n    file: {}", *status, started, *name, answered, *slug, *file));
  }
  if (entries.empty()) return reply(fmt::format("No questions with status '{}'.", filter));
  std::string text = "## Questions (" + filter + ")\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? "\n" : "") + entries[i];
  return reply(text);
}

}  // namespace qm::mcp::handlers
