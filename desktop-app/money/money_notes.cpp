#include "desktop-app/money/money_notes.h"

#include <fmt/format.h>

#include <map>

#include "codec/codec.h"

#include "base/text.h"
#include "decisions/card_frontmatter.h"
#include "decisions/desktop_choices.h"
#include "desktop-app/screen_kit/card_texts.h"
#include "desktop-app/money/money_books.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

// The key of the words' language among the words themselves.
constexpr std::string_view kLanguageKey = "_language";

// A name of a note the page may ask for: nothing that walks out of its
// folder.
bool plain_note_name(std::string_view slug) {
  return slug.find_first_of("/\\") == std::string_view::npos && slug.find("..") == std::string_view::npos;
}

std::string note_text(StateTables& tables, decisions::MoneyEntry entry, std::string_view slug) {
  auto path = inside_vault(money_folder_path(tables, entry) / (std::string(slug) + ".md"), false);
  if (!path) return "";
  return read_nonblank_file(*path).value_or("");
}

}  // namespace

json::Value money_words_reply(const std::optional<std::string>& locale) {
  const decisions::TextLocale words = load_ui_words(locale);
  // The words by their keys, and the language they came in under "_language".
  std::map<std::string, std::string> reply;
  for (const auto& key : decisions::text_group_keys("money")) reply[key] = ui_text("money", key, words);
  reply.insert_or_assign(std::string(kLanguageKey), words.language);
  return codec::to_json_value(reply);
}

qm::Result<MoneyItemReply> money_item_reply(StateTables& tables, std::string_view slug) {
  if (!plain_note_name(slug)) return qm::fail(fmt::format("{} is not an item name", slug));
  const std::string text = note_text(tables, decisions::MoneyEntry::items, slug);
  auto vendor = decisions::frontmatter_field(text, "vendor");
  std::string body = note_body(text);
  // Line ends are the body rule's only after a front matter.
  for (std::size_t at = body.size() == text.size() ? std::string::npos : body.find("\r\n"); at != std::string::npos;
       at = body.find("\r\n", at))
    body.erase(at, 1);
  return MoneyItemReply{std::move(body), std::move(vendor)};
}

qm::Result<MoneyViewReply> money_view_reply(StateTables& tables, std::string_view slug) {
  if (!plain_note_name(slug)) return qm::fail(fmt::format("{} is not a view name", slug));
  const std::string body_text = note_body(note_text(tables, decisions::MoneyEntry::views, slug));
  auto title = first_heading(body_text);
  std::string body;
  bool title_gone = false;
  std::size_t start = 0;
  bool first_piece = true;
  while (true) {
    const std::size_t end = body_text.find('\n', start);
    const std::string_view line =
        std::string_view(body_text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!title_gone && line.size() >= 2 && line.starts_with("# ")) {
      title_gone = true;
    } else {
      if (!first_piece) body += '\n';
      body += line;
      first_piece = false;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return MoneyViewReply{std::move(body), std::move(title)};
}

qm::Result<MoneyBillReply> money_bill_reply(StateTables& tables, std::string_view name,
                                            const std::optional<std::string>& locale) {
  if (!plain_note_name(name) || base::trim(name).empty()) {
    return qm::fail(fmt::format("money_bill: {} is not a bill note's name", name));
  }
  const decisions::TextLocale words = load_ui_words(locale);
  const std::string text = note_text(tables, decisions::MoneyEntry::bills, name);
  if (text.empty()) return qm::fail(fmt::format("money_bill: no bills/{}.md", name));
  return MoneyBillReply{note_body(text), ui_text("money", "bill_caption", words),
                        decisions::frontmatter_field(text, "payee").value_or("")};
}

}  // namespace qm::desktop
