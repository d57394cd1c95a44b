#include "decisions/question_reading.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/unicode.h"
#include "codec/yaml_value.h"
#include "decisions/page_json.h"
#include "decisions/card_frontmatter.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

std::string question_scalar(std::string_view raw) {
  const std::string_view t = without_yaml_comment(raw);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return std::string(t);
  const std::string_view inner = t.substr(1, t.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    // The text up to the next escape in one piece: most values hold none.
    const size_t escape = std::min(inner.find('\\', i), inner.size() - 1);
    if (escape > i) {
      out.append(inner, i, escape - i);
      i = escape;
    }
    if (inner[i] != '\\' || i + 1 == inner.size()) {
      out += inner[i];
      continue;
    }
    const char next = inner[++i];
    switch (next) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

// A value's kind as YAML types it, read from its line's raw rest; a value
// YAML cannot read on its own line is the text the line reader gives.
// A plain word YAML reads as a text: letters, digits, "-" and "_" after a
// letter, and none of the words YAML reads as a null or a boolean. Most
// values are such a word ("open", "answered"), read without the YAML reader.
bool plain_text_word(std::string_view value) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (value.empty() || !letter(value.front())) return false;
  for (const char c : value) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
  }
  // Left to the YAML reader: the words it may read as a null, a boolean or
  // a number, none longer than five letters (lowered in place: every card
  // has such a word or two, and a copy of each was a part of its reading).
  if (value.size() > 5) return true;
  char buffer[5];
  for (std::size_t i = 0; i < value.size(); ++i)
    buffer[i] = value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] - 'A' + 'a') : value[i];
  const std::string_view lower(buffer, value.size());
  return lower != "null" && lower != "true" && lower != "false" && lower != "yes" && lower != "no" && lower != "on" &&
         lower != "off" && lower != "y" && lower != "n" && lower != "inf" && lower != "nan";
}

CardValue card_value_of(std::string_view raw) {
  const std::string_view value = without_yaml_comment(raw);
  if (value.empty()) return CardValue{CardValueKind::null, {}};
  if (plain_text_word(value)) return CardValue{CardValueKind::text, std::string(value)};
  auto typed = codec::yaml::read_value(value);
  const codec::yaml::Value* node = typed ? &*typed : nullptr;
  while (node && node->kind == codec::yaml::Value::Kind::Tagged && !node->items.empty()) node = &node->items.front();
  if (node && node->kind == codec::yaml::Value::Kind::Null) return CardValue{CardValueKind::null, {}};
  if (node && node->kind != codec::yaml::Value::Kind::String) return CardValue{CardValueKind::not_text, {}};
  return CardValue{CardValueKind::text, question_scalar(raw)};
}

// A card's status as every reader decides it: the status line's text, and
// "open" when the card says none in text (no line, "status:" or "status:open"
// that YAML reads as no status, a null, a number).
std::string card_status_of(std::optional<std::string_view> raw) {
  if (!raw) return "open";
  CardValue value = card_value_of(*raw);
  return value.kind == CardValueKind::text ? std::move(value.text) : std::string("open");
}

}  // namespace

std::optional<std::string_view> card_field_value(const std::vector<std::string_view>& lines, std::string_view key) {
  for (std::string_view line : lines) {
    if (line.size() >= key.size() + 2 && line.starts_with(key) && line.substr(key.size(), 2) == ": ") {
      return line.substr(key.size() + 2);
    }
  }
  return std::nullopt;
}

namespace {

// The keys a card is read from, in one table, so one walk over the lines
// finds every key's first line.
constexpr const auto& kCardKeys = QuestionCardLines::kKeyNames;
enum CardKey : std::size_t {
  kSlug,
  kQuestion,
  kStatus,
  kKind,
  kPeriod,
  kBooks,
  kAskedBy,
  kAskedAt,
  kNote,
  kAnswer,
  kSuggestedActions,
  kReview,
  kCopy,
  kStudio,
  kChores,
  kEntityType
};

}  // namespace

// Each key's value as card_field_value finds it: its first line's.
void QuestionCardLines::line(std::string_view line) {
  if (left_ == 0) return;
  while (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon + 1 >= line.size() || line[colon + 1] != ' ') return;
  const std::string_view key = line.substr(0, colon);
  for (std::size_t k = 0; k < kCardKeys.size(); ++k) {
    if (kCardKeys[k] != key) continue;
    take(k, line.substr(colon + 2));
    return;
  }
}

std::optional<desk::QuestionCard> QuestionCardLines::card() const {
  const auto raw = [&](CardKey key) { return values_[key]; };
  const auto scalar = [&](CardKey key) {
    const auto v = raw(key);
    return v ? question_scalar(*v) : std::string();
  };
  const auto present = [&](CardKey key) -> std::optional<std::string> {
    const auto v = raw(key);
    if (!v) return std::nullopt;
    return question_scalar(*v);
  };
  const auto non_empty = [&](CardKey key) -> std::optional<std::string> {
    auto v = present(key);
    if (v && v->empty()) return std::nullopt;
    return v;
  };
  const auto flag = [&](CardKey key) { return base::trim(scalar(key)) == "true"; };

  const auto slug = raw(kSlug);
  if (!slug || base::trim(*slug).empty()) return std::nullopt;
  desk::QuestionCard card;
  card.slug = std::string(base::trim(*slug));
  card.question = scalar(kQuestion);
  card.status = card_status_of(raw(kStatus));
  card.kind = present(kKind);
  card.period = present(kPeriod);
  card.books = present(kBooks);
  card.asked_by = present(kAskedBy);
  card.asked_at = present(kAskedAt);
  card.note = non_empty(kNote);
  if (raw(kSuggestedActions)) {
    const std::string actions = scalar(kSuggestedActions);
    for (std::string_view piece : split_on(actions, '|')) {
      const std::string_view p = base::trim(piece);
      if (!p.empty()) card.suggested_actions.emplace_back(p);
    }
  }
  card.answer = non_empty(kAnswer);
  card.review = non_empty(kReview);
  card.copy = flag(kCopy);
  if (auto studio = present(kStudio); studio && !base::trim(*studio).empty()) card.studio = std::move(studio);
  card.chores = flag(kChores);
  return card;
}

bool QuestionCardLines::names_question() const { return names_question_type(values_[kEntityType]); }

std::optional<std::string_view> question_card_block(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text.starts_with("---")) return std::nullopt;
  text.remove_prefix(3);
  // The opening line is "---" and blanks, as the note's frame has it: "---:"
  // or "----" opens no front matter.
  const std::string_view opening = text.substr(0, text.find('\n'));
  if (opening.find_first_not_of(" \t\r") != std::string_view::npos) return std::nullopt;
  const size_t close = text.find("\n---");
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(0, close);
}

namespace {

// The front-matter lines of a card, or nothing when the text is no card.
std::optional<std::vector<std::string_view>> question_block_lines(std::string_view text) {
  const auto block = question_card_block(text);
  if (!block) return std::nullopt;
  std::vector<std::string_view> lines;
  for (std::string_view line : split_on(*block, '\n')) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::optional<desk::QuestionCard> parse_question_card(std::string_view text) {
  const auto block = question_card_block(text);
  if (!block) return std::nullopt;
  QuestionCardLines lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = block->find('\n', start);
    lines.line(block->substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines.card();
}

std::optional<std::string> question_card_scalar(std::string_view text, std::string_view key) {
  const auto lines = question_block_lines(text);
  if (!lines) return std::nullopt;
  const auto raw = card_field_value(*lines, key);
  if (!raw) return std::nullopt;
  return question_scalar(*raw);
}

std::optional<CardValue> question_card_value(std::string_view text, std::string_view key) {
  const auto lines = question_block_lines(text);
  if (!lines) return std::nullopt;
  const auto raw = card_field_value(*lines, key);
  if (!raw) {
    // "key:" alone is a YAML null, though the line reader passes it over.
    const bool bare = std::ranges::any_of(*lines, [&](std::string_view line) {
      return line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':' &&
             base::trim(line.substr(key.size() + 1)).empty();
    });
    return CardValue{bare ? CardValueKind::null : CardValueKind::absent, {}};
  }
  return card_value_of(*raw);
}

bool question_card_is_open(std::string_view text) {
  const auto card = parse_question_card(text);
  return card && card->status == "open";
}

bool question_card_is_listed_open(std::string_view text) {
  return question_card_is_open(text) && question_card_names_question(text);
}

bool names_question_type(std::optional<std::string_view> raw) {
  if (!raw) return false;
  // As every card's writer puts it: no reading of its kind to make.
  if (*raw == "question") return true;
  const CardValue value = card_value_of(*raw);
  return value.kind == CardValueKind::text && value.text == "question";
}

bool question_card_names_question(std::string_view text) {
  const auto lines = question_block_lines(text);
  return lines && names_question_type(card_field_value(*lines, "entity_type"));
}

std::optional<std::string> indexed_question_status(std::string_view text) {
  auto card = parse_question_card(text);
  if (!card) return std::nullopt;
  return std::move(card->status);
}

std::optional<std::string> question_card_status(std::string_view text) {
  const auto lines = question_block_lines(text);
  if (!lines) return std::nullopt;
  return card_status_of(card_field_value(*lines, "status"));
}

void write_question_card(json::Writer& out, const desk::QuestionCard& card) {
  out.begin_object();
  write_text_member(out, "slug", card.slug);
  write_text_member(out, "question", card.question);
  write_text_member(out, "status", card.status);
  write_text_member(out, "kind", card.kind);
  write_text_member(out, "period", card.period);
  write_text_member(out, "books", card.books);
  write_text_member(out, "asked_by", card.asked_by);
  write_text_member(out, "asked_at", card.asked_at);
  write_text_member(out, "note", card.note);
  write_texts_member(out, "suggested_actions", card.suggested_actions);
  write_text_member(out, "answer", card.answer);
  write_text_member(out, "review", card.review);
  write_flag_member(out, "copy", card.copy);
  write_text_member(out, "studio", card.studio);
  write_flag_member(out, "chores", card.chores);
  out.end_object();
}

std::string dismiss_card(std::string_view text, std::optional<std::string_view> reason, std::string_view now) {
  const std::string_view why = reason ? base::trim(*reason) : std::string_view();
  std::vector<FieldUpdate> updates{
      {"status", "dismissed"}, {"dismissed_by", "user"}, {"dismissed_at", std::string(now)}};
  if (!why.empty()) updates.emplace_back("dismiss_reason", yaml_quote(why));
  auto updated = set_frontmatter_fields(text, updates);
  if (!updated) return std::string(text);
  if (why.empty()) return *updated;
  while (updated->ends_with('\n')) updated->pop_back();
  return *updated + "\n\n## Dismissed (" + std::string(now) + ")\n\n" + std::string(why) + "\n";
}

}  // namespace qm::decisions
