#include "decisions/lwf_review/lwf_review.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "base/text.h"
#include "decisions/card_frontmatter.h"
#include "decisions/life_periods.h"
#include "decisions/maps/map_state.h"
#include "platform/sha256.h"

namespace qm::decisions::review {

namespace {

using base::trim;
using base::trim_end;

std::string field_or_empty(std::string_view record, std::string_view key) {
  return frontmatter_field(record, key).value_or("");
}

// A front-matter value that is blank after trimming counts as absent.
std::optional<std::string> present_field(std::string_view record, std::string_view key) {
  auto value = frontmatter_field(record, key);
  if (!value || trim(*value).empty()) return std::nullopt;
  return value;
}

// Calls `fn(line, start, end)` for each line of `text`: `line` without its
// line feed, `start` its offset, `end` the offset after its line feed.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t stop = feed == std::string_view::npos ? text.size() : feed;
    const std::size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    if (!fn(text.substr(start, stop - start), start, next)) return;
    start = next;
  }
}

const maps::Party* find_party(const maps::MapRecords& map, std::string_view name) {
  for (const maps::Party& party : map.parties) {
    if (party.slug == name) return &party;
  }
  return nullptr;
}

const maps::Who* find_who(const maps::MapRecords& map, std::string_view link) {
  const auto who = map.who.find(std::string(link));
  return who == map.who.end() ? nullptr : &who->second;
}

std::string campaign_words(std::string_view record, std::string_view body, std::string& error) {
  std::string budget = fmt::format("{} {} per {}", field_or_empty(record, "budget_amount"),
                                   field_or_empty(record, "budget_currency"), field_or_empty(record, "budget_per"));
  if (const auto days = frontmatter_field(record, "budget_days")) budget += fmt::format(", {} days", *days);
  std::string audience = field_or_empty(record, "audience");
  const std::size_t first = audience.find_first_not_of('"');
  audience = first == std::string::npos ? std::string() : audience.substr(first);
  while (!audience.empty() && audience.back() == '"') audience.pop_back();
  std::string words =
      fmt::format("Platform: {}\nAudience: {}\nBudget: {}\nLanding: {}", field_or_empty(record, "platform"), audience,
                  budget, field_or_empty(record, "landing"));

  struct Ad {
    std::string heading;
    std::vector<std::string_view> lines;
  };
  std::vector<Ad> ads;
  bool open = false;
  for_each_line(body, [&](std::string_view line, std::size_t, std::size_t) {
    if (line.starts_with("## ")) {
      const std::string_view rest = trim(line.substr(3));
      open = rest.starts_with("Ad ");
      if (open) ads.push_back({std::string(rest), {}});
    } else if (open) {
      ads.back().lines.push_back(trim_end(line));
    }
    return true;
  });
  if (ads.empty()) {
    error = "a campaign has no `## Ad 1` section";
    return {};
  }
  for (const Ad& ad : ads) {
    const std::string joined = fmt::format("{}", fmt::join(ad.lines, "\n"));
    words += fmt::format("\n\n{}\n{}", ad.heading, trim(joined));
  }
  return std::string(trim_end(words));
}

std::optional<std::uint64_t> whole_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool positive_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) return false;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value) && value > 0;
}

}  // namespace

RecordKind review_record_kind(std::string_view record) {
  const auto kind = frontmatter_field(record, "record");
  if (!kind) return RecordKind::Other;
  if (*kind == "draft") return RecordKind::Draft;
  if (*kind == "booking") return RecordKind::Booking;
  if (*kind == "crm_write") return RecordKind::CrmWrite;
  return RecordKind::Other;
}

Result<ReviewTarget> review_target(std::string_view record) {
  const auto party = present_field(record, "party");
  const auto asset = present_field(record, "asset");
  if (party && asset) return qm::fail("the record names both `party:` and `asset:`; a draft is for one");
  if (party) return ReviewTarget{PartyTarget{*party}};
  if (asset) return ReviewTarget{AssetTarget{*asset}};
  return qm::fail("the record names no `party:` (a message) or `asset:` (a listing, post or campaign)");
}

std::optional<std::string> record_section(std::string_view body, std::string_view name) {
  const std::string heading = fmt::format("## {}", name);
  std::optional<std::size_t> start;
  std::size_t stop = body.size();
  for_each_line(body, [&](std::string_view line, std::size_t at, std::size_t next) {
    if (!start) {
      if (trim_end(line) == heading) start = next;
      return true;
    }
    if (line.starts_with("## ")) {
      stop = at;
      return false;
    }
    return true;
  });
  if (!start) return std::nullopt;
  return std::string(body.substr(*start, stop - *start));
}

Result<std::string> outgoing_words(std::string_view record) {
  const RecordKind kind = review_record_kind(record);
  if (kind == RecordKind::Other) return qm::fail("not a draft, booking or crm_write record (`record:`)");
  const auto parts = split_card_frontmatter(record);
  const std::string_view body = parts ? std::string_view(parts->body) : std::string_view();
  std::string words;
  if (kind == RecordKind::Booking || kind == RecordKind::CrmWrite) {
    auto section = record_section(body, "Outgoing");
    if (!section) return qm::fail("no `## Outgoing` section: it holds exactly what leaves the vault");
    words = std::move(*section);
  } else if (frontmatter_field(record, "channel") == "campaign") {
    std::string error;
    words = campaign_words(record, body, error);
    if (!error.empty()) return qm::fail(std::move(error));
  } else {
    std::size_t stop = body.size();
    for_each_line(body, [&](std::string_view line, std::size_t at, std::size_t) {
      if (!line.starts_with("## ")) return true;
      stop = at;
      return false;
    });
    words = std::string(body.substr(0, stop));
  }
  std::string trimmed(trim(words));
  if (trimmed.empty()) return qm::fail("the outgoing words are empty");
  return trimmed;
}

std::string words_fingerprint(std::string_view words) {
  std::string canonical;
  bool first = true;
  for_each_line(trim(words), [&](std::string_view line, std::size_t, std::size_t) {
    if (!first) canonical += '\n';
    first = false;
    canonical += trim_end(line);
    return true;
  });
  return platform::sha256_hex(canonical).substr(0, 12);
}

std::optional<std::string> check_party_contact(const maps::MapRecords& map, std::string_view name,
                                               std::string_view today) {
  const maps::Party* party = find_party(map, name);
  if (!party) return fmt::format("no party `{}` on this map", name);
  if (const maps::Who* who = find_who(map, party->who); who && who->do_not_contact) {
    return fmt::format("`{}` is do_not_contact", party->who);
  }
  if (maps::may_contact_party(map, *party, today)) return std::nullopt;
  if (!party->not_now) return fmt::format("`{}` said no, and nothing since has reopened it", name);
  return fmt::format("`{}` said not now, until {}", name, *party->not_now);
}

std::optional<std::string> check_first_touch(const maps::MapRecords& map, std::string_view name) {
  const maps::Party* party = find_party(map, name);
  if (!party || !maps::never_in_conversation(*party) || !trim(party->business_case_text).empty()) return std::nullopt;
  return fmt::format(
      "a first touch to `{}` needs a `## Business case` on its party file first (growth-research writes it)", name);
}

std::optional<CompanyIdentity> company_behind_party(const maps::MapRecords& map, std::string_view name) {
  const maps::Party* party = find_party(map, name);
  if (!party) return std::nullopt;
  const maps::Who* who = find_who(map, party->who);
  if (!who) return std::nullopt;
  if (who->type != "organisation") {
    if (!who->organisation) return std::nullopt;
    who = find_who(map, *who->organisation);
    if (!who) return std::nullopt;
  }
  if (!who->domain && !(who->market && who->registry_id)) return std::nullopt;
  return CompanyIdentity{who->name, who->domain, who->market, who->registry_id};
}

std::optional<std::string> check_asset_draft(const maps::MapRecords& map, std::string_view record,
                                             std::string_view name, std::string_view today) {
  const std::string channel = field_or_empty(record, "channel");
  if (channel != "listing" && channel != "post" && channel != "campaign") {
    return fmt::format("a draft for an asset has `channel:` listing, post or campaign, not `{}`", channel);
  }
  const auto asset =
      std::find_if(map.assets.begin(), map.assets.end(), [&](const maps::Asset& a) { return a.name == name; });
  if (asset == map.assets.end()) return fmt::format("no asset `{}` on this map: write it first, with `planned:`", name);
  if (const auto live = maps::first_release_entry(*asset, today)) {
    return fmt::format(
        "`{}` is already live (since {}); a live listing, post or campaign is never changed by the agent", name, *live);
  }
  if (channel != "campaign") return std::nullopt;
  if (asset->sector != "paid") {
    return fmt::format("a campaign's asset is in the paid sector; `{}` is `{}`", name, asset->sector);
  }
  std::vector<std::string_view> missing;
  for (std::string_view key : {"platform", "audience", "budget_amount", "budget_currency", "budget_per", "landing"}) {
    if (!present_field(record, key)) missing.push_back(key);
  }
  if (!missing.empty()) return fmt::format("the campaign has no {}", fmt::join(missing, ", "));
  const std::string per = field_or_empty(record, "budget_per");
  if (per != "month" && per != "total") return fmt::format("`budget_per` is month or total, not `{}`", per);
  if (per == "total" && !whole_number(trim(field_or_empty(record, "budget_days")))) {
    return "a total budget needs `budget_days`";
  }
  if (!positive_number(trim(field_or_empty(record, "budget_amount"))))
    return "`budget_amount` is not a positive number";
  const std::string landing = field_or_empty(record, "landing");
  if (!landing.starts_with("http://") && !landing.starts_with("https://")) {
    return "`landing` is the address of a page that exists; a page to build is a separate move";
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_review_time(std::string_view text) {
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  const auto day = parse_iso_date(text.substr(0, t));
  if (!day) return std::nullopt;
  const std::string_view clock = text.substr(t + 1);
  const std::size_t colon = clock.find(':');
  if (colon == std::string_view::npos || clock.size() - colon - 1 < 2) return std::nullopt;
  auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;  // too big to fit
    return value;
  };
  const auto hour = number(clock.substr(0, colon));
  const auto minute = number(clock.substr(colon + 1, 2));
  if (!hour || !minute || *hour > 23 || *minute >= 60) return std::nullopt;
  return *day * 1440 + *hour * 60 + *minute;
}

// ---- the review pass's answer ------------------------------------------------

Result<PassAnswer> read_pass_answer(std::string_view output) {
  const std::string_view window =
      output.size() > kPassAnswerWindow ? output.substr(output.size() - kPassAnswerWindow) : output;
  std::optional<std::string_view> chosen;
  for (std::size_t at = window.rfind('{'); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : window.rfind('{', at - 1)) {
    // An object's opening brace is followed by a key or its closing brace;
    // any other brace (inside prose or code) is passed over without a parse.
    const std::size_t next = window.find_first_not_of(" \t\r\n", at + 1);
    if (next == std::string_view::npos || (window[next] != '"' && window[next] != '}')) continue;
    json::TextReader reader(window.substr(at));
    auto value = reader.parse_value();
    if (!value || !value->is_object()) continue;
    if (!value->find("checked") && !value->find("doubts")) continue;
    chosen = window.substr(at, reader.index());
    break;
  }
  if (!chosen) return qm::fail("the review pass gave no answer (a JSON object with `checked` and `doubts`)");
  auto read = codec::read_from_text<PassOutput>(*chosen);
  if (!read) return qm::fail(fmt::format("the review pass's answer could not be read: {}", read.error().message()));
  PassAnswer answer{"ok", std::move(*read)};
  if (answer.output.checked.empty()) return qm::fail("the review pass checked nothing, so it is not a review");
  for (const Checked& item : answer.output.checked) {
    const auto source = maps::parse_source_ref(item.source);
    if (!source.value) return qm::fail(fmt::format("checked `{}`: {}", item.what, source.message));
  }
  for (const Doubt& doubt : answer.output.doubts) {
    const auto source = maps::parse_source_ref(doubt.source);
    if (!source.value) return qm::fail(fmt::format("doubt about {}: {}", doubt.about, source.message));
    if (trim(doubt.about).empty() || trim(doubt.why).empty()) {
      return qm::fail("a doubt must quote the line it is about and say why");
    }
  }
  if (!answer.output.doubts.empty()) answer.verdict = "doubts";
  return answer;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  bool gap = false;
  std::size_t at = 0;
  while (at < text.size()) {
    // Whitespace is judged per character, so a multi-byte space counts too.
    const std::size_t start = at;
    const base::Utf8Char c = base::decode_utf8_at(text, at);
    const std::size_t length = c.len;
    at += length;
    if (!c.bad && base::is_white_space(c.cp)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(text.substr(start, length));
  }
  return out;
}

Result<std::string> write_review(std::string_view record, const PassAnswer& answer, std::string_view now,
                                 std::string_view fingerprint) {
  const auto earlier_at = frontmatter_field(record, "reviewed_at");
  const auto updated = set_frontmatter_fields(
      record,
      {{"review", answer.verdict}, {"reviewed_at", std::string(now)}, {"reviewed_words", std::string(fingerprint)}});
  if (!updated) return qm::fail("no frontmatter");
  const auto parts = split_card_frontmatter(*updated);
  if (!parts) return qm::fail("no frontmatter");

  std::vector<std::string> lines;
  for (const Checked& item : answer.output.checked) {
    lines.push_back(
        fmt::format("- checked · {} — source: {}", collapse_whitespace(item.what), collapse_whitespace(item.source)));
  }
  for (const Doubt& doubt : answer.output.doubts) {
    lines.push_back(fmt::format("- doubt · {} · {} — source: {}", collapse_whitespace(doubt.about),
                                collapse_whitespace(doubt.why), collapse_whitespace(doubt.source)));
  }
  const std::string section = fmt::format("## Review\n\n{}\n", fmt::join(lines, "\n"));
  const std::string_view body = trim_end(parts->body);

  std::string new_body;
  if (const auto old = record_section(body, "Review")) {
    // The old section (with the earlier reviews it already holds) moves
    // under its own date below the new one; what followed it stays after.
    std::size_t heading = std::string_view::npos;
    for_each_line(body, [&](std::string_view line, std::size_t at, std::size_t) {
      if (trim_end(line) != "## Review") return true;
      heading = at;
      return false;
    });
    const std::size_t section_start =
        body.find('\n', heading) == std::string_view::npos ? body.size() : body.find('\n', heading) + 1;
    const std::string_view rest = base::trim_start(body.substr(std::min(body.size(), section_start + old->size())));
    const std::string earlier =
        fmt::format("### Earlier review {}\n\n{}\n", earlier_at.value_or("(undated)"), trim(*old));
    new_body = fmt::format("{}{}\n{}\n{}", body.substr(0, heading), section, earlier, rest);
  } else {
    new_body = fmt::format("{}\n\n{}", body, section);
  }
  std::string_view frontmatter = parts->frontmatter;
  while (frontmatter.starts_with('\n')) frontmatter.remove_prefix(1);
  while (frontmatter.ends_with('\n')) frontmatter.remove_suffix(1);
  return fmt::format("---\n{}\n---\n{}\n", frontmatter, trim_end(new_body));
}

std::string review_summary(const PassAnswer& answer) {
  const std::size_t count = answer.output.doubts.size();
  if (count == 0) return "Reviewed: nothing doubtful.";
  std::string out =
      fmt::format("Reviewed: {} to look at.", count == 1 ? std::string("1 thing") : fmt::format("{} things", count));
  for (const Doubt& doubt : answer.output.doubts) {
    out += fmt::format("\n- {}: {}", collapse_whitespace(doubt.about), collapse_whitespace(doubt.why));
  }
  return out;
}

}  // namespace qm::decisions::review
