#include "decisions/correspondence_log.h"

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

constexpr std::string_view kEntrySeparator = " \xC2\xB7 ";  // " · "

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

std::string lower_kind(std::string_view head) { return base::unicode_lower(entry_kind(head)); }

std::vector<std::string_view> log_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : split_on(text, '\n')) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::vector<CorrespondenceEntry> parse_correspondence_log(std::string_view text) {
  std::vector<CorrespondenceEntry> out;
  std::optional<CorrespondenceEntry> current;
  std::vector<std::string> lines;
  const auto finish = [&] {
    if (!current) return;
    current->body = std::string(base::trim(join(lines, "\n")));
    if (!current->body.empty()) out.push_back(std::move(*current));
    current.reset();
    lines.clear();
  };
  for (std::string_view line : log_lines(text)) {
    if (line.size() > 2 && line.starts_with("## ")) {
      finish();
      const std::string_view heading = base::trim(line.substr(3));
      CorrespondenceEntry entry;
      if (const size_t sep = heading.find(kEntrySeparator); sep != std::string_view::npos) {
        entry.head = std::string(heading.substr(0, sep));
        entry.when = std::string(base::trim(heading.substr(sep + kEntrySeparator.size())));
      } else {
        entry.head = std::string(heading);
      }
      current = std::move(entry);
      continue;
    }
    if (!current || line.starts_with("# ")) continue;
    lines.emplace_back(line);
  }
  finish();
  return out;
}

std::string_view entry_kind(std::string_view text) {
  const size_t sep = text.find(kEntrySeparator);
  return sep == std::string_view::npos ? text : text.substr(0, sep);
}

bool is_reply_entry(std::string_view head) {
  return contains_any(lower_kind(head), {"reply", "from accountant", "received"});
}

bool is_sent_entry(std::string_view head) { return !is_reply_entry(head) && contains_any(lower_kind(head), {"sent"}); }

int entry_voice(std::string_view head) {
  if (is_reply_entry(head) || is_sent_entry(head)) return 2;
  const std::string kind = lower_kind(head);
  if (kind == "you" || kind.starts_with("you ") || contains_any(kind, {"you said", "you told", "your answer"}))
    return 1;
  return 0;
}

bool awaiting_reply(const std::vector<CorrespondenceEntry>& entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (is_reply_entry(it->head)) return false;
    if (is_sent_entry(it->head)) return true;
  }
  return false;
}

std::optional<std::string> leading_quote(std::string_view body) {
  std::vector<std::string> pieces;
  for (std::string_view line : log_lines(body)) {
    if (!line.starts_with('>')) break;
    pieces.emplace_back(base::trim(line.substr(1)));
  }
  const std::string quote(base::trim(join(pieces, " ")));
  if (quote.empty()) return std::nullopt;
  return quote;
}

std::string after_leading_quote(std::string_view body) {
  const auto lines = log_lines(body);
  size_t first = 0;
  while (first < lines.size() && lines[first].starts_with('>')) ++first;
  std::vector<std::string> rest(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
  return std::string(base::trim(join(rest, "\n")));
}

std::string plain_first_paragraph(std::string_view text) {
  std::vector<std::string> taken;
  for (std::string_view line : log_lines(text)) {
    const bool blank = base::trim(line).empty();
    if (blank && !taken.empty()) break;
    if (!blank) taken.emplace_back(line);
  }
  std::string para(base::trim(join(taken, " ")));
  while ((para.size() >= 2 && (para.starts_with("- ") || para.starts_with("* "))) || para.starts_with('#')) {
    para = std::string(base::trim(std::string_view(para).substr(1)));
  }
  for (std::string_view mark : {"**", "__", "`", "*", "_"}) para = replace_all(std::move(para), mark, "");
  return std::string(base::trim(para));
}

std::string entry_gist(std::string_view body) {
  if (auto quote = leading_quote(body)) return *quote;
  return plain_first_paragraph(after_leading_quote(body));
}

}  // namespace qm::decisions
