#include "core-lib/services/period_close/book_sets.h"

#include <fmt/core.h>

#include <algorithm>

#include "codec/yaml_value.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/debug_quote.h"
#include "base/frontmatter.h"
#include "base/text.h"
#include "decisions/answer_attachment.h"
#include "decisions/slug_rules.h"
#include "decisions/card_frontmatter.h"

namespace qm::services {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A set's note as text, empty when it cannot be read: a round writes the
// vault, and a FIFO or a device it leaves in a note's place is never waited
// on nor read past the most a note may hold.
std::string read_text(const std::filesystem::path& p) {
  auto text = base::read_bounded(p, base::FileKind::note);
  return text ? std::move(*text) : std::string();
}

// The set's slug for a file name; none for a name that is no set.
std::optional<std::string> set_slug_from_file_name(BooksKind kind, std::string_view file) {
  if (!file.ends_with(".md") || file.size() < 4 || file.starts_with('.')) return std::nullopt;
  const std::string_view slug = file.substr(0, file.size() - 3);
  if (slug.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  if (kind != BooksKind::bookkeeping && (is_reserved_set_slug(kind, slug) || decisions::is_valid_period(slug))) {
    return std::nullopt;
  }
  return std::string(slug);
}

bool needs_quotes(std::string_view v) {
  if (v.find(": ") != std::string_view::npos || v.find(" #") != std::string_view::npos || v.ends_with(':')) return true;
  return !v.empty() && std::string_view("!|>%`[{-?*\"#&@'").find(v.front()) != std::string_view::npos;
}

std::string render_set_file(BooksKind kind, std::string_view name, std::string_view slug,
                            const std::optional<std::string>& recipient, const std::optional<std::string>& description,
                            std::string_view extra_frontmatter) {
  auto value = [&](std::string_view v) {
    return kind != BooksKind::bookkeeping && needs_quotes(v) ? decisions::yaml_quote(v) : std::string(v);
  };
  std::string recipient_line;
  if (recipient && !base::trim(*recipient).empty()) {
    recipient_line = fmt::format("recipient: {}\n", value(base::trim(*recipient)));
  }
  std::string description_part;
  if (description && !base::trim(*description).empty())
    description_part = fmt::format("\n{}\n", base::trim(*description));
  return fmt::format("---\nname: {}\nslug: {}\n{}{}---\n{}", value(base::trim(name)), slug, recipient_line,
                     extra_frontmatter, description_part);
}

}  // namespace

std::string_view books_folder(BooksKind kind) {
  switch (kind) {
    case BooksKind::bookkeeping:
      return "Notes/bookkeeping/books";
    case BooksKind::money:
      return "Notes/money/sets";
    case BooksKind::hearthly:
      return "Notes/hearthly/sets";
  }
  return "Notes/bookkeeping/books";
}

std::filesystem::path join_vault_path(const std::filesystem::path& root, std::string_view relative) {
  std::filesystem::path out = root;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const auto slash = relative.find('/', start);
    const auto part = relative.substr(start, slash == std::string_view::npos ? relative.npos : slash - start);
    if (!part.empty()) out /= std::string(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

bool is_reserved_set_slug(BooksKind kind, std::string_view slug) {
  if (kind == BooksKind::bookkeeping) return slug == "books";
  const std::string t(base::trim(slug));
  if (t.empty() || t.find_first_of("/\\") != std::string::npos) return true;
  const std::string l = lower(t);
  if (kind == BooksKind::money) {
    static const std::vector<std::string> kMoney = {
        ".",       "..",          "sets",       "round.md", "ledger.md", "accepted.md", "favours.md",
        "axes.md", "requests.md", "actions.md", "rows",     "reports",   "items",       "views",
        "raw",     "asks",        "evidence",   "lines",    "share",     "phone",       "bills.md",
        "bills",   "bills/files", "holdings",   "debts.md", "costs",     "research"};
    return std::find(kMoney.begin(), kMoney.end(), l) != kMoney.end();
  }
  if (t.starts_with('.')) return true;
  static const std::vector<std::string> kHearthly = {"sets",    "areas",       "phone",       "share",
                                                     "studios", "workstreams", "first-answer"};
  return std::find(kHearthly.begin(), kHearthly.end(), l) != kHearthly.end();
}

std::optional<BookSet> read_books_entry(BooksKind kind, const std::filesystem::directory_entry& entry) {
  BookSet set;
  if (kind == BooksKind::bookkeeping) {
    if (entry.path().extension() != ".md") return std::nullopt;
    set.slug = entry.path().stem().string();
    std::string text = read_text(entry.path());
    codec::yaml::Value mapping;
    if (auto split = base::split_frontmatter(text)) {
      if (auto m = codec::yaml::read_mapping(split->frontmatter)) mapping = std::move(*m);
    }
    auto text_of = [&](std::string_view key) -> std::optional<std::string> {
      const codec::yaml::Value* v = mapping.kind == codec::yaml::Value::Kind::Mapping ? mapping.find(key) : nullptr;
      if (!v || v->kind != codec::yaml::Value::Kind::String || base::trim(v->text).empty()) return std::nullopt;
      return std::string(base::trim(v->text));
    };
    set.name = text_of("name").value_or(set.slug);
    set.recipient = text_of("recipient");
    return set;
  }
  std::error_code fe;
  if (!entry.is_regular_file(fe)) return std::nullopt;
  auto slug = set_slug_from_file_name(kind, entry.path().filename().string());
  if (!slug) return std::nullopt;
  set.slug = *slug;
  const std::string text = read_text(entry.path());
  set.name = decisions::frontmatter_value(text, "name").value_or(set.slug);
  set.recipient = decisions::frontmatter_value(text, "recipient");
  return set;
}

std::vector<BookSet> list_book_sets(const std::filesystem::path& vault_root, BooksKind kind) {
  std::vector<BookSet> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(join_vault_path(vault_root, books_folder(kind)), ec), end;
       !ec && it != end; it.increment(ec))
    if (auto set = read_books_entry(kind, *it)) out.push_back(std::move(*set));
  std::stable_sort(out.begin(), out.end(), [](const BookSet& a, const BookSet& b) { return a.slug < b.slug; });
  return out;
}

std::vector<BookSet> list_bookkeeping_sets(const std::filesystem::path& vault_root) {
  return list_book_sets(vault_root, BooksKind::bookkeeping);
}

Result<std::filesystem::path> create_book_set(const std::filesystem::path& vault_root, BooksKind kind,
                                              std::string_view name, const std::optional<std::string>& recipient,
                                              const std::optional<std::string>& description,
                                              std::string_view extra_frontmatter) {
  const std::string trimmed(base::trim(name));
  if (trimmed.empty()) return fail(std::string("a set of books needs a name"));
  const std::string slug = decisions::slugify(trimmed);
  if (slug.empty()) return fail(base::debug_quoted(trimmed) + " does not reduce to a usable folder name");
  if (is_reserved_set_slug(kind, slug)) return fail(base::debug_quoted(slug) + " is reserved — pick another name");
  if (decisions::is_valid_period(slug)) {
    return fail(base::debug_quoted(slug) +
                " looks like a period, which would collide with the period folders inside it");
  }
  const auto folder = join_vault_path(vault_root, books_folder(kind));
  const auto path = folder / (slug + ".md");
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec) {
    return fail(fmt::format("a set of books called {} already exists", base::debug_quoted(slug)));
  }
  // Made only inside the vault, and only as a new file: a folder linked out
  // of it is refused, and a set (or a link) that appears meanwhile is kept.
  auto inside = VaultFence({vault_root}).make_folders(folder);
  if (!inside) return fail(inside.error().display());
  auto made = base::create_file_atomically(
      *inside / path.filename(), render_set_file(kind, trimmed, slug, recipient, description, extra_frontmatter));
  if (!made) return fail(made.error().display());
  if (!*made) return fail(fmt::format("a set of books called {} already exists", base::debug_quoted(slug)));
  return path;
}

}  // namespace qm::services
