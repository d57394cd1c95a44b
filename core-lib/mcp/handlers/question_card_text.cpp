#include "core-lib/mcp/handlers/question_card_text.h"

#include <fmt/core.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <system_error>

#include "codec/json_reader.h"
#include "core-lib/services/studios/studio_briefs.h"
#include "base/bounded_read.h"
#include "base/debug_quote.h"
#include "base/frontmatter.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core-lib/vault/question_cards.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"
#include "decisions/lwf_copy/copy_brief.h"
#include "decisions/something_off.h"
#include "decisions/question_card.h"
#include "decisions/question_reading.h"

namespace qm::mcp::handlers {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 8> kCardKinds = {"login",      "judgment", "setup",   "missing-doc",
                                                        "allocation", "favour",   "payment", "photos"};
constexpr std::size_t kRecentCards = 200;
constexpr std::size_t kNoteLimit = 1600;

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Char c = base::decode_utf8_at(text, i);
    out.push_back(c.cp);
    i += c.len;
  }
  return out;
}

std::optional<std::string> read_card_text(const fs::path& path) {
  auto text = base::read_bounded(path, base::FileKind::note);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::string yaml_escape_question_value(std::string_view value) { return decisions::question_value(value); }

std::optional<std::string> control_character_refusal(std::string_view key, std::string_view value) {
  for (std::size_t i = 0; i < value.size();) {
    const base::Utf8Char c = base::decode_utf8_at(value, i);
    i += c.len;
    if (c.bad || c.cp == '\n' || c.cp == '\r') continue;
    if (c.cp < 0x20 || c.cp == 0x7F || (c.cp >= 0x80 && c.cp <= 0x9F))
      return fmt::format(
          "`{}` holds the control character U+{:04X}: the person sees the field as it is, on the card and in a "
          "terminal, where a control character acts as a command rather than text. Write it as plain text. Got: {}",
          key, static_cast<unsigned>(c.cp), base::debug_quoted(value));
  }
  return std::nullopt;
}

std::string fold_letter(char32_t c) {
  struct Fold {
    std::u32string_view letters;
    std::string_view into;
  };
  static constexpr Fold kFolds[] = {
      {U"ß", "ss"},      {U"àáâãåāą", "a"}, {U"äæ", "ae"},   {U"çćč", "c"}, {U"ď", "d"},
      {U"èéêëēęě", "e"}, {U"ğ", "g"},       {U"ìíîïı", "i"}, {U"ł", "l"},   {U"ñńň", "n"},
      {U"òóôõøő", "o"},  {U"öœ", "oe"},     {U"ř", "r"},     {U"śşš", "s"}, {U"ť", "t"},
      {U"ùúûůű", "u"},   {U"ü", "ue"},      {U"ýÿ", "y"},    {U"źżž", "z"},
  };
  for (const Fold& f : kFolds)
    if (f.letters.find(c) != std::u32string_view::npos) return std::string(f.into);
  std::string out;
  base::append_utf8(out, c);
  return out;
}

std::string question_file_stem(std::string_view title, std::string_view date) {
  std::string day;
  if (date.size() == 10 || (date.size() > 10 && (static_cast<unsigned char>(date[10]) & 0xC0) != 0x80)) {
    for (char c : date.substr(0, 10))
      if (c != '-') day.push_back(c);
  }
  std::string folded;
  for (char32_t c : code_points(base::unicode_lower(title))) folded += fold_letter(c);
  std::vector<std::string> words;
  std::string word;
  for (char c : folded) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(std::exchange(word, {}));
    }
  }
  if (!word.empty()) words.push_back(word);
  if (words.size() > 6) words.resize(6);
  std::string rest = fmt::format("{}", fmt::join(words, "-"));
  if (rest.empty()) {
    rest = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  }
  return "q-" + day + "-" + rest;
}

std::string unique_question_stem(const fs::path& folder, std::string_view stem) {
  const auto taken = [&](const std::string& candidate) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(folder / (candidate + ".md"), ec));
  };
  std::string candidate(stem);
  for (int n = 2; taken(candidate); ++n) candidate = fmt::format("{}-{}", stem, n);
  return candidate;
}

std::string insert_after_asked_at(std::string text, std::string_view key, const std::optional<std::string>& value) {
  if (!value) return text;
  const std::size_t at = text.find("\nasked_at: ");
  if (at == std::string::npos) return text;
  const std::size_t end = text.find('\n', at + 1);
  const std::size_t point = end == std::string::npos ? text.size() : end + 1;
  std::string line = std::string(key) + ": " + *value + "\n";
  if (end == std::string::npos) line.insert(line.begin(), '\n');
  text.insert(point, line);
  return text;
}

CardValueCheck check_card_kind(const std::optional<std::string>& kind) {
  if (!kind) return {};
  const std::string_view trimmed = base::trim(*kind);
  if (trimmed.empty()) return {};
  if (std::find(kCardKinds.begin(), kCardKinds.end(), trimmed) != kCardKinds.end())
    return {std::string(trimmed), std::nullopt};
  return {std::nullopt, fmt::format("unknown kind {} — expected one of {}", base::debug_quoted(trimmed),
                                    fmt::join(kCardKinds, ", "))};
}

CardValueCheck check_suggested_actions(const std::vector<models::SuggestedActionParam>& actions) {
  if (actions.empty()) return {};
  const auto refuse = [](std::string text) { return CardValueCheck{std::nullopt, std::move(text)}; };
  if (actions.size() > 3) {
    return refuse(
        fmt::format("{} suggested actions — at most 3 are allowed. Past three they stop being shortcuts "
                    "and become a form, and the answer field is right there.",
                    actions.size()));
  }
  std::vector<std::string> entries;
  std::vector<std::string> labels;
  for (const models::SuggestedActionParam& action : actions) {
    const std::string label(base::trim(action.label));
    if (label.empty()) return refuse("a suggested action needs a label");
    for (std::string_view separator : {"|", "=>"}) {
      if (label.find(separator) != std::string::npos) {
        return refuse(
            fmt::format("suggested action label {} contains {}, which separates the list on disk — choose "
                        "wording without it",
                        base::debug_quoted(label), base::debug_quoted(separator)));
      }
    }
    if (decisions::is_something_off_label(label)) {
      return refuse(
          fmt::format("suggested action {} is the app's own *Something's off?*, which every card already "
                      "carries: leave it out, the person reaches it from the card",
                      base::debug_quoted(label)));
    }
    if (std::find(labels.begin(), labels.end(), label) != labels.end())
      return refuse(fmt::format("suggested action {} is listed twice", base::debug_quoted(label)));
    labels.push_back(label);
    const std::string answer = action.answer ? std::string(base::trim(*action.answer)) : std::string();
    if (answer.empty() || answer == label) {
      entries.push_back(label);
      continue;
    }
    if (answer.find('|') != std::string::npos) {
      return refuse(fmt::format("suggested action answer {} contains '|', which separates the list on disk",
                                base::debug_quoted(answer)));
    }
    entries.push_back(label + " => " + answer);
  }
  return {fmt::format("{}", fmt::join(entries, " | ")), std::nullopt};
}

std::optional<QuestionCardSummary> read_question_summary(const fs::path& card) {
  auto text = read_card_text(card);
  if (!text) return std::nullopt;
  return question_summary_of(*text, card);
}

std::optional<QuestionCardSummary> question_summary_of(std::string_view text, const fs::path& card) {
  // The card as the window, its inbox and the daemon's index read it: a
  // comment after a value, a null or missing status, a byte order mark or
  // line ends of "\r\n" read here as there, so an agent is told of the card
  // the person sees as waiting.
  if (!decisions::question_card_block(text)) return std::nullopt;
  const auto read = decisions::parse_question_card(text);
  const auto question = decisions::question_card_scalar(text, "question");
  if (!question || question->empty()) return std::nullopt;
  QuestionCardSummary summary;
  summary.path = card;
  if (read) {
    summary.slug = read->slug;
  } else if (card.has_filename()) {
    summary.slug = card.stem().string();
  } else {
    return std::nullopt;
  }
  summary.question = *question;
  summary.status = read ? read->status : decisions::question_card_status(text).value_or("open");
  summary.open = decisions::question_card_is_listed_open(text);
  if (read && read->period && !read->period->empty()) summary.period = read->period;
  if (read) summary.answer = read->answer;
  return summary;
}

std::vector<QuestionCardSummary> recent_question_cards(const fs::path& folder) {
  std::vector<std::pair<fs::path, std::uint64_t>> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".md") continue;
    std::error_code status_ec;
    if (!fs::exists(fs::status(it->path(), status_ec))) continue;
    files.emplace_back(it->path(), vault::file_mtime_nanos(it->path()));
  }
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (files.size() > kRecentCards) files.resize(kRecentCards);
  std::vector<QuestionCardSummary> out;
  for (const auto& [path, mtime] : files)
    if (auto summary = read_question_summary(path)) out.push_back(std::move(*summary));
  return out;
}

std::vector<std::string> question_word_set(std::string_view text) {
  std::set<std::string> words;
  std::string word;
  for (char32_t c : code_points(base::unicode_lower(text))) {
    if (base::is_alphabetic(c) || base::is_numeric(c)) {
      base::append_utf8(word, c);
    } else if (!word.empty()) {
      words.insert(std::exchange(word, {}));
    }
  }
  if (!word.empty()) words.insert(word);
  return {words.begin(), words.end()};
}

SimilarityFinding find_similar_question(std::string_view question, const std::optional<std::string>& period,
                                        const std::vector<QuestionCardSummary>& candidates) {
  const std::vector<std::string> mine = question_word_set(question);
  if (mine.empty()) return {};
  std::optional<std::pair<double, const QuestionCardSummary*>> best;
  for (const QuestionCardSummary& card : candidates) {
    if (card.period != period) continue;
    const std::vector<std::string> theirs = question_word_set(card.question);
    if (theirs.empty()) continue;
    std::vector<std::string> both;
    std::set_intersection(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(both));
    const double similarity =
        static_cast<double>(both.size()) / static_cast<double>(mine.size() + theirs.size() - both.size());
    if (similarity >= 0.75 && card.open) return DuplicateQuestion{card};
    if (similarity >= 0.6 && (!best || similarity > best->first)) best.emplace(similarity, &card);
  }
  if (best) return SimilarQuestion{*best->second};
  return {};
}

std::optional<QuestionCardSummary> open_card_pointed_at(std::string_view question,
                                                        const std::optional<std::string>& note,
                                                        const std::vector<QuestionCardSummary>& cards) {
  const std::string said = base::unicode_lower(std::string(question) + "\n" + note.value_or(""));
  for (const QuestionCardSummary& card : cards) {
    if (!card.open) continue;
    const std::string slug = base::unicode_lower(card.slug);
    const std::string start = base::unicode_lower(base::utf8_prefix(card.question, 24));
    if ((!slug.empty() && said.find(slug) != std::string::npos) ||
        (!start.empty() && said.find(start) != std::string::npos))
      return card;
  }
  return std::nullopt;
}

std::optional<std::string> note_needs_review_page(const std::optional<std::string>& note, bool has_review) {
  if (!note || has_review) return std::nullopt;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= note->size();) {
    std::size_t end = note->find('\n', start);
    if (end == std::string::npos) end = note->size();
    lines.push_back(std::string_view(*note).substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string_view next = base::trim(lines[i + 1]);
    if (!base::trim_start(lines[i]).starts_with('|') || !next.starts_with('|') ||
        next.find("--") == std::string_view::npos)
      continue;
    if (next.find_first_not_of("|-: ") == std::string_view::npos) return std::string("its note holds a table");
  }
  const std::size_t length = base::utf8_length(*note);
  if (length > kNoteLimit) return fmt::format("its note runs to {} characters (more than {})", length, kNoteLimit);
  return std::nullopt;
}

namespace {

constexpr std::string_view kMarker = "<parameter name=\"";

// A swallowed value: trimmed, closing tags at its end removed.
std::string clean_swallowed(std::string_view value) {
  value = base::trim(value);
  while (value.ends_with('>')) {
    const std::size_t open = value.rfind("</");
    if (open == std::string_view::npos) break;
    value = base::trim(value.substr(0, open));
  }
  return std::string(value);
}

}  // namespace

SwallowedRepair repair_swallowed_parameters(const std::optional<std::string>& context,
                                            const std::optional<std::string>& note, bool has_actions) {
  SwallowedRepair out;
  out.context = context;
  out.note = note;
  if (!context) return out;
  std::size_t at = context->find(kMarker);
  if (at == std::string::npos) return out;
  out.context = clean_swallowed(std::string_view(*context).substr(0, at));
  out.changed.push_back("context");
  while (at != std::string::npos) {
    const std::size_t name_start = at + kMarker.size();
    const std::size_t name_end = context->find("\">", name_start);
    if (name_end == std::string::npos) break;
    const std::string name = context->substr(name_start, name_end - name_start);
    const std::size_t next = context->find(kMarker, name_end + 2);
    const std::string value = clean_swallowed(std::string_view(*context).substr(
        name_end + 2, (next == std::string::npos ? context->size() : next) - name_end - 2));
    if (name == "note" && !note && !out.note) {
      out.note = value;
      out.changed.push_back("note");
    } else if (name == "suggested_actions" && !has_actions && !out.suggested_actions) {
      out.suggested_actions = value;
      out.changed.push_back("suggested_actions");
    } else {
      out.others.emplace_back(name, value);
    }
    at = next;
  }
  return out;
}

std::optional<std::vector<models::SuggestedActionParam>> parse_swallowed_actions(std::string_view text) {
  auto value = json::parse(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<models::SuggestedActionParam> out;
  for (const json::Value& item : value->as_array()) {
    if (!item.is_object()) return std::nullopt;
    const json::Value* label = item.find("label");
    const json::Value* answer = item.find("answer");
    if (!label || !label->is_string()) return std::nullopt;
    models::SuggestedActionParam action{label->as_string(), std::nullopt};
    if (answer && !answer->is_null()) {
      if (!answer->is_string()) return std::nullopt;
      action.answer = answer->as_string();
    }
    out.push_back(std::move(action));
  }
  return out;
}

std::optional<ChoresCard> latest_open_chores_card(const fs::path& folder, const std::optional<std::string>& books) {
  const auto present = [](const std::optional<std::string>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    std::string_view t = base::trim(*v);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  };
  const std::optional<std::string> wanted = present(books);
  std::optional<ChoresCard> best;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".md") continue;
    auto text = read_card_text(it->path());
    if (!text) continue;
    // Open as the window lists it, and read as the window reads it.
    if (!decisions::question_card_is_listed_open(*text)) continue;
    const auto read = decisions::parse_question_card(*text);
    if (!read || !read->chores) continue;
    if (present(read->books) != wanted) continue;
    ChoresCard card{it->path(), read->slug, read->asked_at};
    // Newest `asked_at` first; cards without one come last.
    if (!best || (card.asked_at && (!best->asked_at || *card.asked_at > *best->asked_at))) best = std::move(card);
  }
  return best;
}

bool valid_slug_as_is(std::string_view text) {
  if (text.empty() || text.size() > 64 || text.front() == '-' || text.back() == '-') return false;
  if (text.find("--") != std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::variant<bool, std::string> check_person_words(const fs::path& vault, const fs::path& questions,
                                                   const fs::path& file) {
  // Normalised first, so that a path through ".." is judged by where it
  // leads and cannot walk around the copy rules.
  const fs::path relative = file.lexically_normal().lexically_relative(vault.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") return false;
  const std::string rel = relative.generic_string();
  const auto piece = decisions::copy::classify_review_piece(rel);
  if (!piece) return false;
  const auto* studio = std::get_if<decisions::copy::StudioPiece>(&*piece);
  if (studio) {
    const auto home = services::studio_home(vault);
    const std::string charter =
        read_card_text(vault / home.folder.value_or("Notes/quillmoor/studios") / studio->studio / "CHARTER.md")
            .value_or("");
    if (!decisions::copy::brief_check_applies(studio->studio, charter)) return false;
  }
  auto text = base::read_bounded(file, base::FileKind::note);
  if (!text) return fmt::format("Could not read `{}`: {}", rel, text.error().message());
  auto facts = decisions::copy::check_copy_brief(studio != nullptr, *text);
  if (!facts) return facts.error().message();
  for (const decisions::copy::PieceSource& source : facts->sources) {
    if (const auto* given = std::get_if<decisions::copy::FileSource>(&source)) {
      const fs::path path(given->path);
      const fs::path resolved = path.is_absolute() ? path : vault / path;
      std::error_code ec;
      // An empty path names the vault itself, which proves nothing.
      if (given->path.empty() || !fs::exists(resolved, ec))
        return fmt::format("Not asked: `from_the_person: file:{}` does not exist ({}).", given->path,
                           resolved.string());
    } else if (const auto* card = std::get_if<decisions::copy::CardSource>(&source)) {
      const std::string found = read_card_text(questions / (card->slug + ".md")).value_or("");
      const decisions::CardFields fields = decisions::read_card_fields(found);
      const auto& answered_by = fields.answered_by;
      if (fields.status.value_or("") != "answered" || !answered_by || *answered_by == "claude") {
        return fmt::format(
            "Not asked: `from_the_person: {}` is not a card the person answered (in {}). Name the "
            "card holding their own words, or ask them first.",
            card->slug, questions.string());
      }
    }
    // What the person said, with who and when, needs no further proof.
  }
  return true;
}

}  // namespace qm::mcp::handlers
