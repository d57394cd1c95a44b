#include "core-lib/services/studios/favour_ask_card.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/studios/favour_asks.h"
#include "base/atomic_write.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "core/models/vault_layout.h"
#include "decisions/answer_attachment.h"
#include "decisions/question_card.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTitle = "A favour, if you have a minute";
// Where the person can choose what to pay, on the product's site.
constexpr std::string_view kProductSite = "https://fennick.ai";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view plural(std::int64_t n) { return n == 1 ? "" : "s"; }

// The money amount that follows a currency sign at `from`: its digits,
// separators and blanks, trimmed to the first and last digit.
std::string_view amount_after(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && (is_digit(text[end]) || text[end] == ' ' || text[end] == ',' || text[end] == '.')) ++end;
  const std::string_view run = text.substr(from, end - from);
  const auto first = std::find_if(run.begin(), run.end(), is_digit);
  if (first == run.end()) return {};
  const auto last = std::find_if(run.rbegin(), run.rend(), is_digit).base();
  return run.substr(static_cast<std::size_t>(first - run.begin()), static_cast<std::size_t>(last - first));
}

// "q-<date>-<words>" of a plain-ASCII title: the fallback card's only title.
std::string card_stem(std::string_view title, std::string_view asked_at) {
  std::string date(asked_at.substr(0, std::min<std::size_t>(10, asked_at.size())));
  if (asked_at.size() < 10) date.clear();
  std::erase(date, '-');
  std::vector<std::string> words(1);
  for (char c : title) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c);
    if (keep) {
      words.back() += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  }
  if (words.back().empty()) words.pop_back();
  if (words.size() > 6) words.resize(6);
  return fmt::format("q-{}-{}", date, fmt::join(words, "-"));
}

}  // namespace

std::vector<std::int64_t> integers_in_text(std::string_view text) {
  std::vector<std::int64_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + i, value);
    if (ec == std::errc() && ptr == text.data() + i) out.push_back(value);
  }
  return out;
}

std::optional<std::string> check_favour_ask_text(std::string_view text, const models::Facts& facts,
                                                 std::string_view period) {
  static constexpr std::string_view kSigns[] = {"$", "\u00a3", "\u20ac"};
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (std::string_view sign : kSigns) {
      if (text.substr(i, sign.size()) != sign) continue;
      const std::string_view amount = amount_after(text, i + sign.size());
      // "anything from €1" is the ask's own invitation, not the person's books.
      if (amount.empty() || (sign == "\u20ac" && amount == "1")) continue;
      return fmt::format(
          "This ask contains a money amount ({}{}). Never put a figure from the user's books in a favour ask \u2014 "
          "you have just read their bank statements, and pricing them from what you saw there is the one thing that "
          "would make this product untrustworthy. Remove it and ask again.",
          sign, amount);
    }
  }
  std::vector<std::int64_t> allowed = {1,
                                       facts.questions_asked,
                                       facts.transactions,
                                       facts.found_in_photos,
                                       facts.missing_evidence,
                                       facts.dropped_candidates};
  if (facts.days) allowed.push_back(*facts.days);
  for (std::int64_t n : integers_in_text(period)) allowed.push_back(n);
  for (std::int64_t n : integers_in_text(text)) {
    if (std::find(allowed.begin(), allowed.end(), n) != allowed.end()) continue;
    return fmt::format(
        "This ask uses the figure {}, which is not in the fact block you were given and not part of the period. The "
        "app is showing the user those exact figures on the same screen, so a number of yours that disagrees reads "
        "as the app lying. Use only what you were told, or say it without a number.",
        n);
  }
  return std::nullopt;
}

std::string fallback_favour_card_body(std::string_view period, const models::Facts& f, bool paying) {
  std::string body;
  if (f.days) {
    body += fmt::format("{} took {} day{} and stopped you {} time{}.\n\n", period, *f.days, plural(*f.days),
                        f.questions_asked, plural(f.questions_asked));
  } else {
    body += fmt::format("{} is closed \u2014 {} transaction{}.\n\n", period, f.transactions, plural(f.transactions));
  }
  if (f.found_in_photos > 0) {
    body +=
        fmt::format("{} receipt{} you photographed and never filed\n\n", f.found_in_photos, plural(f.found_in_photos));
  }
  std::vector<std::string> shortfalls;
  if (f.missing_evidence > 0) {
    shortfalls.push_back(
        fmt::format("{} transaction{} went over with no document, flagged as missing rather than "
                    "guessed at",
                    f.missing_evidence, plural(f.missing_evidence)));
  }
  if (f.dropped_candidates > 0) {
    shortfalls.push_back(fmt::format("{} thing{} I put forward {} dropped", f.dropped_candidates,
                                     plural(f.dropped_candidates), f.dropped_candidates == 1 ? "was" : "were"));
  }
  body += "**What I didn't manage.** ";
  body += shortfalls.empty() ? std::string("Nothing was left out, and nothing I found turned out to be wrong.")
                             : fmt::format("{}.", fmt::join(shortfalls, "; "));
  body += "\n\n";
  if (paying) {
    body +=
        "You pay for this, which pays for a real slice of it. Nothing here changes whatever you have chosen \u2014 "
        "the app is the same app at every price.\n\n"
        "Tell me how this month went, or anything that went wrong. That is the whole ask, and it goes straight to the "
        "person who built this.\n\n";
  } else {
    body += fmt::format(
        "You are paying nothing for this, and that stays the deal \u2014 the app is the same app at every price, "
        "including zero, and nothing here changes whatever you pick.\n\n"
        "So: tell me how this month went, or anything that went wrong. It goes straight to the person who built "
        "this. If you would rather put something behind it instead, you can choose an amount at "
        "{}/?from=close#price \u2014 anything from \u20ac1.\n\n",
        kProductSite);
  }
  body +=
      "I'll ask again after the next close unless you tell me not to \u2014 the *Don't ask again* button is right "
      "here, it is free, and it is permanent.\n";
  return body;
}

Result<fs::path> write_fallback_favour_card(const fs::path& vault, std::string_view period, const models::Facts& facts,
                                            bool paying) {
  auto config = config::load_config();
  if (!config) return fail(config.error());
  const auto& identity = config->active_identity_id;
  if (!identity || identity->empty()) return fail("no active identity \u2014 cannot locate the questions folder");
  // The identity names a folder: it must stay one folder below the registry.
  const auto folder = vault::active_questions_dir(*config);
  if (!folder) return fail(fmt::format("the active identity {:?} is no folder name", *identity));
  const fs::path& questions = *folder;
  std::error_code ec;
  fs::create_directories(questions, ec);
  if (ec) return fail(fmt::format("could not create {}: {}", questions.string(), ec.message()));

  const auto now = base::UtcTime::from(std::chrono::system_clock::now());
  const std::string asked_at = base::format_rfc3339(now, "+00:00");
  const std::string stem = card_stem(kTitle, asked_at);
  const std::string body = fallback_favour_card_body(period, facts, paying);
  decisions::QuestionCard card;
  card.slug = stem;
  card.question = std::string(kTitle);
  card.status = "open";
  card.asked_by = "fennick-favour";
  card.asked_at = asked_at;
  card.urgency = "low";
  card.context = body;
  card.period = std::string(period);
  card.kind = "favour";
  // A card of the same title asked the same day keeps its file: this one
  // takes the next free name.
  std::optional<fs::path> path;
  for (int n = 1; !path && n < 1000; ++n) {
    card.slug = n == 1 ? stem : fmt::format("{}-{}", stem, n);
    const fs::path candidate = questions / (card.slug + ".md");
    auto made = base::create_file_atomically(candidate, decisions::render_question_markdown(card) + "\n" + body);
    if (!made) return fail(made.error());
    if (*made) path = candidate;
  }
  if (!path) return fail(fmt::format("could not name the card in {}: too many of that name", questions.string()));
  if (auto recorded =
          record_favour_ask(vault, period, "Asked how the month went (no agent available)", facts, now.seconds);
      !recorded) {
    return fail(recorded.error());
  }
  return *path;
}

}  // namespace qm::services
