#include "decisions/maps/map_drafts.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/text.h"
#include "decisions/answer_attachment.h"

namespace qm::decisions::maps {

namespace {

using base::trim;

std::string forward_slashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::string> slug_date(std::string_view slug) {
  if (slug.size() < 10) return std::nullopt;
  for (std::size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? slug[i] != '-' : !is_digit(slug[i])) return std::nullopt;
  }
  return std::string(slug.substr(0, 10));
}

// A non-negative decimal integer, a leading "+" allowed.
std::optional<std::uint64_t> read_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view drop_leading_dashes(std::string_view text) {
  for (;;) {
    if (text.starts_with("-"))
      text.remove_prefix(1);
    else if (text.starts_with("\u2013") || text.starts_with("\u2014"))
      text.remove_prefix(3);
    else
      return text;
  }
}

struct BatchReader {
  std::string_view path;
  const std::vector<Draft>& drafts;
  std::vector<DraftProblem>& problems;
  std::uint64_t first_line = 1;

  void problem(std::optional<std::int64_t> index, std::string message) {
    std::optional<std::uint64_t> line;
    if (index) line = first_line + static_cast<std::uint64_t>(*index);
    problems.push_back({std::string(path), line, std::move(message)});
  }

  void read_items(std::string_view body, Batch& batch) {
    std::set<std::string, std::less<>> listed;
    for (const auto& [index, raw] : section_lines(body, "Drafts")) {
      const std::string_view line = trim(raw);
      if (line.empty()) continue;
      const std::size_t dot = line.find(". ");
      const auto number = dot == std::string_view::npos ? std::nullopt : read_number(trim(line.substr(0, dot)));
      if (!number) {
        problem(index, "a `## Drafts` line is `<n>. [[<draft>]] \u2014 why it is here`");
        continue;
      }
      const std::string_view rest = trim(line.substr(dot + 2));
      if (!rest.starts_with("[[")) {
        problem(index, fmt::format("item {} does not link a draft as `[[<draft file name>]]`", *number));
        continue;
      }
      const std::size_t close = rest.find("]]", 2);
      if (close == std::string_view::npos) {
        problem(index, fmt::format("item {}: `[[` with no `]]`", *number));
        continue;
      }
      std::string_view link = rest.substr(2, close - 2);
      link = trim(link.substr(0, link.find('|')));
      if (const std::size_t slash = link.rfind('/'); slash != std::string_view::npos) link.remove_prefix(slash + 1);
      if (link.ends_with(".md")) link.remove_suffix(3);
      const std::string_view why = trim(drop_leading_dashes(trim(rest.substr(close + 2))));
      if (why.empty()) {
        problem(index, fmt::format("item {} does not say why it is where it is", *number));
        continue;
      }
      const std::uint64_t expected = batch.items.size() + 1;
      if (*number != expected)
        problem(index, fmt::format("item {} should be {}: the list is numbered in order", *number, expected));
      BatchItem item{.number = *number, .draft = std::string(link), .why = std::string(why), .found = std::nullopt};
      if (!listed.insert(item.draft).second) problem(index, fmt::format("`{}` is listed twice", item.draft));
      const auto found = std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.slug == link; });
      if (found == drafts.end())
        problem(index, fmt::format("`[[{}]]` names no draft on this map", item.draft));
      else
        item.found = *found;
      batch.items.push_back(std::move(item));
    }
    if (batch.items.size() > kMaxBatchItems)
      problem(std::nullopt, fmt::format("{} drafts: a batch holds at most {}", batch.items.size(), kMaxBatchItems));
  }

  void read_feedback(std::string_view body, Batch& batch) {
    static constexpr std::string_view kSource = " \u2014 source:";
    for (const auto& [index, raw] : section_lines(body, "Feedback")) {
      if (trim(raw).empty()) continue;
      std::string_view line = raw;
      while (!line.empty() && (line.front() == '-' || line.front() == '*')) line.remove_prefix(1);
      line = trim(line);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) {
        problem(index, "feedback is `- <number or all>: <remark> \u2014 source: \u2026`");
        continue;
      }
      const std::string_view about = trim(line.substr(0, colon));
      std::optional<std::uint64_t> item;
      if (about != "all") {
        item = read_number(about);
        if (!item) {
          problem(index, fmt::format("feedback is about `{}`: a number in the list, or `all`", about));
          continue;
        }
      }
      const std::string_view after = line.substr(colon + 1);
      const std::size_t cite = after.find(kSource);
      if (cite == std::string_view::npos) {
        problem(index,
                "feedback cites where the remark came from (`\u2014 source: transcript:<memo>` for a voice memo)");
        continue;
      }
      const std::string_view remark = trim(after.substr(0, cite));
      if (remark.empty()) {
        problem(index, "empty feedback");
        continue;
      }
      auto source = parse_source_ref(after.substr(cite + kSource.size()));
      if (!source.value) {
        problem(index, source.message);
        continue;
      }
      if (item &&
          std::none_of(batch.items.begin(), batch.items.end(), [&](const BatchItem& i) { return i.number == *item; }))
        problem(index, fmt::format("feedback about {}, which the list does not have", *item));
      batch.feedback.push_back({item, std::string(remark), std::move(*source.value)});
    }
  }
};

}  // namespace

Batch read_draft_batch(std::string_view path, std::string_view text, const std::vector<Draft>& drafts,
                       std::vector<DraftProblem>& problems) {
  Batch batch{.slug = file_slug(path), .file = std::string(path), .status = "open", .items = {}, .feedback = {}};
  if (auto status = frontmatter_value(text, "status")) {
    if (*status == "open" || *status == "answered" || *status == "done")
      batch.status = *status;
    else
      problems.push_back(
          {std::string(path), std::nullopt, fmt::format("batch `status: {}` is open, answered or done", *status)});
  }
  const std::string_view body = note_body(text);
  BatchReader reader{path, drafts, problems, static_cast<std::uint64_t>(body_first_line(text))};
  reader.read_items(body, batch);
  reader.read_feedback(body, batch);
  if (batch.status == "open" && !batch.feedback.empty())
    problems.push_back({std::string(path), std::nullopt, "the batch has feedback, so it is `status: answered`"});
  return batch;
}

std::optional<DraftsView> read_map_drafts(const VaultFileSet& files, std::string_view map) {
  const std::string prefix = fmt::format("Notes/lurewell/maps/{}/", map);
  std::map<std::string, std::string_view> sorted;
  for (const auto& [path, text] : files) sorted.emplace(forward_slashes(path), text);
  if (!sorted.contains(prefix + "map.md")) return std::nullopt;

  DraftsView view;
  std::vector<Draft> drafts;
  std::vector<std::pair<std::string, std::string_view>> batch_files;
  for (const auto& [path, text] : sorted) {
    if (!path.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(path).substr(prefix.size());
    std::string_view folder;
    for (std::string_view f : {"drafts", "campaigns"})
      if (rest.starts_with(f) && rest.substr(f.size()).starts_with('/')) folder = f;
    if (folder.empty()) continue;
    const std::string_view name = rest.substr(folder.size() + 1);
    if (name.find('/') != std::string_view::npos || name.size() < 3 || !name.ends_with(".md")) continue;

    const auto record = frontmatter_value(text, "record");
    if (record == "draft") {
      const auto party = frontmatter_value(text, "party"), asset = frontmatter_value(text, "asset");
      if (party && asset) {
        view.problems.push_back({path, std::nullopt, "a draft names both `party:` and `asset:`; it is for one"});
        continue;
      }
      if (!party && !asset) {
        view.problems.push_back({path, std::nullopt, "a draft names no `party:` or `asset:`"});
        continue;
      }
      Draft draft{.slug = file_slug(path),
                  .file = path,
                  .subject_kind = party ? "party" : "asset",
                  .subject = party ? *party : *asset,
                  .channel = frontmatter_value(text, "channel"),
                  .status = frontmatter_value(text, "status"),
                  .review = frontmatter_value(text, "review"),
                  .date = std::nullopt};
      draft.date = slug_date(draft.slug);
      drafts.push_back(std::move(draft));
    } else if (record == "draft_batch" && folder == "drafts") {
      batch_files.emplace_back(path, text);
    } else {
      view.problems.push_back(
          {path, std::nullopt,
           fmt::format("`record: {}` in {}/: a draft or a draft_batch", record.value_or("?"), folder)});
    }
  }
  std::map<std::string_view, int> slug_count;
  for (const Draft& d : drafts) ++slug_count[d.slug];
  for (const Draft& d : drafts)
    if (slug_count[d.slug] > 1)
      view.problems.push_back(
          {d.file, std::nullopt,
           fmt::format("two drafts are named `{}` (drafts/ and campaigns/); a batch could not tell them apart",
                       d.slug)});

  for (const auto& [path, text] : batch_files)
    view.batches.push_back(read_draft_batch(path, text, drafts, view.problems));

  std::set<std::string_view> batched;
  for (const Batch& b : view.batches)
    if (b.status != "done")
      for (const BatchItem& item : b.items) batched.insert(item.draft);
  for (const Draft& d : drafts)
    if (d.status == "proposed" && !batched.contains(d.slug)) view.unbatched.push_back(d);
  std::stable_sort(view.unbatched.begin(), view.unbatched.end(), [](const Draft& a, const Draft& b) {
    return std::pair(std::string_view(a.date ? *a.date : ""), std::string_view(a.slug)) <
           std::pair(std::string_view(b.date ? *b.date : ""), std::string_view(b.slug));
  });
  return view;
}

bool batch_is_settled(const Batch& batch) {
  if (batch.status == "done" || batch.items.empty()) return false;
  return std::all_of(batch.items.begin(), batch.items.end(), [](const BatchItem& item) {
    return item.found && item.found->status && *item.found->status != "proposed";
  });
}

}  // namespace qm::decisions::maps
