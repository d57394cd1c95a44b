#include "desktop-app/money/money_books.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <system_error>

#include "base/atomic_write.h"
#include "base/paths.h"
#include "base/text.h"
#include "core-lib/services/vault/vault_fence.h"
#include "decisions/card_frontmatter.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/money/money_texts.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/windows/vault_windows.h"
#include "platform/files.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

// A note of the money folder is small; anything far larger is not one.
constexpr std::uintmax_t kMoneyNoteCap = 8u * 1024u * 1024u;

std::optional<std::string> trimmed_field(std::string_view text, std::string_view key) {
  auto value = decisions::frontmatter_field(text, key);
  if (!value) return std::nullopt;
  const std::string_view kept = base::trim(*value);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

std::string remembered_choice(const fs::path& vault) {
  auto path = set_memory_path(vault);
  if (!path) return "";
  auto text = read_nonblank_file(*path);
  return text ? std::string(base::trim(*text)) : std::string();
}

}  // namespace

MoneySetChoice& money_set_choice(StateTables& tables) { return tables.get<MoneySetChoice>(); }

std::optional<std::string> chosen_set(StateTables& tables) {
  auto held = money_set_choice(tables).slug.lock();
  if (held.damaged() || held->empty()) return std::nullopt;
  return *held;
}

std::string select_set(StateTables& tables, std::string_view wanted, const std::vector<decisions::SetEntry>& sets) {
  std::string chosen;
  if (!sets.empty()) {
    const bool listed = std::any_of(sets.begin(), sets.end(), [&](const auto& s) { return s.stem == wanted; });
    chosen = listed ? std::string(wanted) : sets.front().stem;
  }
  auto held = money_set_choice(tables).slug.lock();
  if (!held.damaged()) *held = chosen;
  return chosen;
}

fs::path money_folder_path(StateTables& tables, decisions::MoneyEntry entry) {
  const auto set = chosen_set(tables);
  return decisions::money_path(vault_root_dir(), set ? std::optional<std::string_view>(*set) : std::nullopt, entry);
}

std::vector<std::string> list_md_files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = base::lossy_utf8(it->path().filename().string());
    if (name.size() >= 3 && name.ends_with(".md")) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string md_stem(std::string name) {
  while (name.ends_with(".md")) name.resize(name.size() - 3);
  return name;
}

std::optional<std::string> read_nonblank_file(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMoneyNoteCap) return std::nullopt;
  auto text = platform::read_file(path);
  if (!text || !base::is_valid_utf8(*text) || base::trim(*text).empty()) return std::nullopt;
  return std::move(*text);
}

qm::Result<fs::path> inside_vault(const fs::path& path, bool change) {
  const fs::path vault = vault_root_dir();
  const services::VaultFence fence({vault, vault / "Notes"});
  auto admitted = fence.admit(path, change ? services::FenceAct::change : services::FenceAct::read);
  if (!admitted) return qm::fail(admitted.error().display());
  return std::move(*admitted);
}

std::optional<std::string> read_money_file(const fs::path& path) {
  const auto inside = inside_vault(path, false);
  if (!inside) return std::nullopt;
  return read_nonblank_file(*inside);
}

MoneyListing list_money_folder(const fs::path& folder) {
  const auto inside = inside_vault(folder, false);
  if (!inside) return {};
  return {*inside, list_md_files(*inside)};
}

std::optional<decisions::SetEntry> read_set_file(std::string_view file_name, std::string_view text) {
  auto slug = decisions::set_name_from_file(decisions::SetsKind::money, file_name);
  if (!slug) return std::nullopt;
  decisions::SetEntry set{*slug, trimmed_field(text, "name").value_or(*slug), trimmed_field(text, "recipient")};
  return set;
}

std::vector<decisions::SetEntry> list_money_sets(const fs::path& vault, const decisions::TextLocale& words) {
  std::vector<decisions::SetEntry> sets;
  const fs::path folder = vault / "Notes" / "money" / "sets";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = base::lossy_utf8(it->path().filename().string());
    std::error_code kind;
    if (!fs::is_regular_file(it->symlink_status(kind)) || kind) continue;
    auto text = platform::read_file(it->path());
    if (!text || !base::is_valid_utf8(*text)) continue;
    if (auto set = read_set_file(name, *text)) sets.push_back(std::move(*set));
  }
  if (sets.empty()) return {};
  std::stable_sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.stem < b.stem; });
  return decisions::set_choices(sets, ui_text("money", "sets_household", words));
}

std::optional<fs::path> set_memory_path(const fs::path& vault) {
  const fs::path cache = base::app_cache_dir();
  if (cache.empty() || !cache.is_absolute()) return std::nullopt;
  return cache / ("money-set-" + vault_window_key(vault.string()) + ".txt");
}

MoneySetsReply money_sets_reply(StateTables& tables, const std::optional<std::string>& locale) {
  const decisions::TextLocale words = load_ui_words(locale);
  const fs::path vault = vault_root_dir();
  const auto sets = list_money_sets(vault, words);
  // Exactly one call of a run reads the remembered choice.
  const bool first = !money_set_choice(tables).restored.exchange(true);
  const std::string wanted = first ? remembered_choice(vault) : chosen_set(tables).value_or("");
  const std::string selected = select_set(tables, wanted, sets);

  MoneySetsReply reply;
  if (sets.size() >= 2) {
    std::vector<std::string> listed;
    for (const auto& card : open_question_cards()) {
      auto text = read_nonblank_file(card.path);
      if (!text) continue;
      auto books = decisions::frontmatter_field(*text, "books");
      if (!books) continue;
      const std::string slug(base::trim(*books));
      if (slug.empty() || slug == selected) continue;
      const bool is_set = std::any_of(sets.begin(), sets.end(), [&](const auto& s) { return s.stem == slug; });
      if (!is_set || std::find(listed.begin(), listed.end(), slug) != listed.end()) continue;
      listed.push_back(slug);
      reply.needs_you.push_back(slug);
    }
    std::int64_t sum = 0;
    int counted = 0;
    for (const auto& set : sets) {
      const auto slug = set.stem.empty() ? std::nullopt : std::optional<std::string_view>(set.stem);
      auto ledger = read_nonblank_file(decisions::money_path(vault, slug, decisions::MoneyEntry::ledger));
      if (!ledger) continue;
      if (auto saved = verified_savings_per_year(*ledger)) {
        // A sum beyond what the number can hold is no figure to show.
        if (__builtin_add_overflow(sum, *saved, &sum)) {
          counted = 0;
          break;
        }
        ++counted;
      }
    }
    if (counted >= 2) {
      const std::string a_year =
          ui_text("money", "ledger_a_year", words, {{"amount", format_money(sum, words.language)}});
      reply.across = ui_text("money", "sets_saved_all", words, {{"amount", a_year}});
    }
  }

  for (const auto& set : sets) reply.scopes.push_back({set.name, set.recipient, set.stem});
  reply.add = ui_text("money", "sets_add", words);
  reply.add_verb = "asked for another set";
  reply.noun = ui_text("money", "sets_noun", words);
  reply.selected = selected;
  return reply;
}

MoneySelectedReply money_select_set_reply(StateTables& tables, std::string_view slug,
                                          const std::optional<std::string>& locale) {
  const decisions::TextLocale words = load_ui_words(locale);
  const fs::path vault = vault_root_dir();
  const std::string selected = select_set(tables, slug, list_money_sets(vault, words));
  // Remembering the choice is a convenience: a failure only loses it.
  if (auto path = set_memory_path(vault)) {
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    (void)base::write_file_atomically(*path, selected);
  }
  return {selected};
}

}  // namespace qm::desktop
