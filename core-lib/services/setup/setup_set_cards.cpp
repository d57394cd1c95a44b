#include "core-lib/services/setup/setup_set_cards.h"

#include <fmt/core.h>

#include <functional>

#include "core-lib/services/card_outcomes.h"
#include "core-lib/services/period_close/book_sets.h"
#include "core-lib/services/persons_answer.h"
#include "base/edition_in_force.h"
#include "base/text.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"
#include "platform/files.h"

namespace qm::services {
namespace fs = std::filesystem;
using decisions::HelpListKind;

namespace {

constexpr std::uint64_t kCardLimit = 4u << 20;

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::string setup_set_question(HelpListKind kind, std::string_view name) {
  switch (kind) {
    case HelpListKind::personal:
      return "How would you like AI to be of service?";
    case HelpListKind::business:
      return fmt::format("How would you like AI to help run {}?", base::trim(name));
    case HelpListKind::team:
      return fmt::format("How would you like AI to help with {}?", base::trim(name));
  }
  return {};
}

std::string_view setup_set_note(HelpListKind kind) {
  switch (kind) {
    case HelpListKind::personal:
      return "Tick what you'd like help with. You can change it any time.";
    case HelpListKind::business:
      return "The usual ones are ticked. Untick what you don't want; you can change it any time.";
    case HelpListKind::team:
      return "The usual ones are ticked. Once I've read the team's folder, I suggest more for you to tick.";
  }
  return {};
}

std::string setup_set_card_text(std::string_view slug, HelpListKind kind, std::string_view name,
                                std::string_view asked_at) {
  const std::string question = setup_set_question(kind, name);
  const std::string_view note = setup_set_note(kind);
  return fmt::format(
      "---\nentity_type: question\nslug: setup-set-{0}\nquestion: {1}\nstatus: open\nasked_by: dreamer:first-run\n"
      "asked_at: {2}\nurgency: medium\nkind: setup\nbooks: {0}\nlist: {3}\nnote: {4}\n---\n# Question\n\n{5}\n\n{6}\n",
      slug, decisions::yaml_quote(question), asked_at, decisions::help_list_kind_word(kind),
      decisions::yaml_quote(note), question, note);
}

Result<SetupSetCard> write_setup_set_card(const fs::path& vault, base::Edition edition, const fs::path& questions,
                                          std::string_view name, HelpListKind kind, std::string_view asked_at) {
  if (edition != base::Edition::Hearthly)
    return fail(fmt::format("{} does not keep sets of workstreams.", base::edition_display_name(edition)));
  auto set = create_book_set(vault, BooksKind::hearthly, name, std::nullopt, std::nullopt,
                             fmt::format("list: {}\n", decisions::help_list_kind_word(kind)));
  if (!set) return fail(set.error());
  const std::string slug = set->stem().string();
  std::error_code ec;
  fs::create_directories(questions, ec);
  if (ec) return fail(fmt::format("Could not create {}: {}", questions.string(), ec.message()));
  const fs::path card = questions / ("setup-set-" + slug + ".md");
  const std::string text = setup_set_card_text(slug, kind, name, asked_at);
  note_card_asked(vault, card.stem().string(), asked_at);
  auto written = decisions::update_card_file(
      card, [&](std::optional<std::string_view>) -> Result<std::optional<std::string>> { return text; });
  if (!written) return fail(fmt::format("Could not write the list card: {}", written.error().display()));
  return SetupSetCard{*set, card};
}

namespace {

// Whether Registry/<any folder>/questions/<slug>.md, read as text, is one
// that `counts`.
bool any_card_of(const fs::path& vault, std::string_view card_slug,
                 const std::function<bool(std::string_view)>& counts) {
  std::error_code ec;
  fs::directory_iterator entries(vault / "Registry", ec);
  if (ec) return false;
  for (fs::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) return false;
    auto text =
        platform::read_regular_file(entries->path() / "questions" / (std::string(card_slug) + ".md"), kCardLimit);
    if (!text || !base::is_valid_utf8(*text)) continue;
    if (counts(*text)) return true;
  }
  return false;
}

bool answered(std::string_view text) { return decisions::read_card_fields(text).status == "answered"; }

}  // namespace

bool setup_card_answered(const fs::path& vault, std::string_view card_slug) {
  return any_card_of(vault, card_slug, answered);
}

bool setup_picked_not_read(const fs::path& vault, base::Edition edition) {
  const fs::path notes = vault / "Notes" / base::edition_folder_word(edition);
  if (is_file(notes / "first-answer.md") || is_file(notes / "areas.md")) return false;
  // The person's answer only: a round can write the card.
  const auto persons = [&](std::string_view text) {
    return answered(text) && !setup_answer_not_the_persons(vault, text);
  };
  return any_card_of(vault, "setup-business", persons) || any_card_of(vault, "setup-team", persons);
}

}  // namespace qm::services
