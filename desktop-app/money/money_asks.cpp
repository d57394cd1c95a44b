#include "desktop-app/money/money_asks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "codec/codec.h"
#include "base/atomic_write.h"
#include "base/text.h"
#include "decisions/bill_rows.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/setup/first_work.h"
#include "desktop-app/screen_kit/guarded_state.h"
#include "desktop-app/money/money_books.h"
#include "desktop-app/money/money_ledger.h"
#include "desktop-app/money/money_catch_up.h"
#include "desktop-app/money/money_round.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

// A note names its ask apart from others asked in the same second; past
// this many, something is writing asks in a loop.
constexpr int kAsksInOneSecond = 100;

// A front-matter value the page gave stays on its line: a line break in it
// could add keys of its own to the note (a "status: done" the round obeys).
std::string one_line(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return out;
}

std::string ask_quoted(std::string_view text) {
  std::string out = one_line(text);
  std::replace(out.begin(), out.end(), '"', '\'');
  return "\"" + out + "\"";
}

bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

// A request id the page made: letters, digits, "-" and "_", at most 64.
bool is_request_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The note of an earlier try of the same ask: its front matter names the request.
bool ask_already_written(const fs::path& folder, std::string_view request) {
  const std::string line = "\nrequest: " + std::string(request) + "\n";
  for (const auto& name : list_md_files(folder)) {
    auto text = read_nonblank_file(folder / name);
    if (!text) continue;
    const auto end = text->find("\n---", 3);
    if (text->starts_with("---\n") && end != std::string::npos &&
        text->substr(0, end + 1).find(line) != std::string::npos)
      return true;
  }
  return false;
}

// Writes the note under its stem, or under "<stem>-2" and on when an ask of
// that name is already there: an ask is never written over another. A retry
// of a request whose note is there already writes nothing.
qm::Result<void> write_ask_note(StateTables& tables, std::string_view stem, std::string text,
                                const std::optional<std::string>& request) {
  if (request && !is_request_id(*request)) return qm::fail("asks/: " + one_line(*request) + " is not a request id");
  auto admitted = inside_vault(money_folder_path(tables, decisions::MoneyEntry::asks), true);
  if (!admitted) return qm::fail(fmt::format("asks/: {}", admitted.error().display()));
  const fs::path folder = *admitted;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return qm::fail(fmt::format("asks/: {}", ec.message()));
  // The folder made, its links are looked at once more.
  if (auto again = inside_vault(folder, true); !again || *again != folder) {
    return qm::fail(std::string("asks/: it lies outside the vault"));
  }
  if (request) {
    if (ask_already_written(folder, *request)) {
      append_app_log("money", "an ask was asked again (request " + *request + "); its note is there already");
      return {};
    }
    text.insert(4, "request: " + *request + "\n");  // after the opening "---\n"
  }
  for (int n = 1; n <= kAsksInOneSecond; ++n) {
    const std::string name = n == 1 ? fmt::format("{}.md", stem) : fmt::format("{}-{}.md", stem, n);
    auto made = base::create_file_atomically(folder / name, text);
    if (!made) return qm::fail(fmt::format("asks/: {}", made.error().display()));
    if (*made) return {};
  }
  return qm::fail(std::string("asks/: too many asks in one second"));
}

// The ask's note is written before this: when the round cannot take it
// now (the person has not agreed yet, no engine), the ask is kept for the
// next round and the answer says so, with the round's reason (what the
// person can do about it), so that the person does not ask again.
qm::Result<AskAnswer> hand_to_round(std::string_view text) {
  if (auto failed = ask_running_money_round(text)) {
    append_app_log("money", "an ask was kept for the next round; the round did not take it now: " + *failed);
    return MoneyAskKept{true, *failed};
  }
  return std::nullopt;
}

std::string ids_joined(const std::vector<SkillChange>& changes, std::string joined = "") {
  for (const auto& c : changes) joined += (joined.empty() ? "" : ", ") + c.id;
  return joined;
}

// The person's answer to the catch-up card.
qm::Result<AskAnswer> catch_up_answer(StateTables& tables, std::string_view choice,
                                      const std::optional<std::string>& stamp,
                                      const std::optional<std::string>& request) {
  if (choice == "again") {
    auto held = money_put_off_releases(tables).lock();
    if (held.damaged()) return qm::fail(std::string(kPoisonedLock));
    held->clear();
    return std::nullopt;
  }
  auto plan = catch_up_plan(tables, true, false, true);
  if (!plan) return qm::fail(std::string("there is nothing new to catch up on"));
  if (choice == "later") {
    auto held = money_put_off_releases(tables).lock();
    if (held.damaged()) return qm::fail(std::string(kPoisonedLock));
    held->push_back(plan->release);
    return std::nullopt;
  }
  if (choice != "all" && choice != "reports") return qm::fail(fmt::format("{} is not a catch-up choice", choice));
  const bool reports_only = choice == "reports";
  const std::string now = now_local_stamp();
  const std::string changes =
      reports_only ? ids_joined(plan->reshape) : ids_joined(plan->fetch, ids_joined(plan->reshape));
  const std::string prompt = update_ask_prompt(*plan, reports_only);
  const std::string note = "---\nstatus: open\nasked_at: " + now + "\nverb: " + ask_quoted("catch up") +
                           "\nmode: " + std::string(choice) + "\nrelease: " + one_line(plan->release) +
                           "\nskill_changes: " + one_line(changes) + "\n---\n\n" + prompt + "\n";
  if (auto written = write_ask_note(tables, ask_stem(stamp, now), note, request); !written)
    return qm::fail(written.error());
  return hand_to_round(prompt);
}

}  // namespace

std::string file_stamp_from(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.size() < 14) return digits;
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + "-" + digits.substr(8, 6);
}

std::string ask_stem(const std::optional<std::string>& stamp, std::string_view now) {
  if (stamp && stamp->size() == 17) {
    bool form = true;
    for (std::size_t i = 0; i < 17; ++i) {
      const char c = (*stamp)[i];
      form = form && (i == 4 || i == 7 || i == 10 ? c == '-' : c >= '0' && c <= '9');
    }
    if (form) return *stamp;
  }
  return file_stamp_from(now);
}

std::string finish_sentence(std::string_view text) {
  const std::string_view t = base::trim(text);
  if (t.empty()) return "";
  for (std::string_view end : {".", "!", "?", "…", "。", "！", "？", "\"", "'", "”", "’", ")"}) {
    if (t.ends_with(end)) return std::string(t);
  }
  return std::string(t) + ".";
}

std::optional<std::string> research_label_key(std::string_view kind) {
  if (kind == "top_companies") return std::string("research_top");
  for (std::string_view k : {"cost", "where", "reset", "inside", "overlap"}) {
    if (kind == k) return "research_" + std::string(k);
  }
  return std::nullopt;
}

std::string research_question(std::string_view kind, const std::optional<std::string>& holding,
                              const std::optional<std::string>& isin, const std::optional<std::string>& account) {
  // The round reads English: the kind's wording is its English label.
  std::string wording = ui_text("money", research_label_key(kind).value_or(""), {"en", std::nullopt});
  if (!wording.empty()) wording[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(wording[0])));
  std::string about;
  if (given(holding)) {
    about = fmt::format(" about *{}*", *holding);
    if (given(isin)) about += fmt::format(" (ISIN {})", *isin);
    if (given(account)) about += fmt::format(" in {}", *account);
  }
  return fmt::format(
      "From What you own: they asked {}{}. Follow the money-research skill: arithmetic about what they hold, never "
      "advice; write the answer to `research/` with its data and that data's date, and mark the ask done in `asks/`.",
      wording, about);
}

std::vector<AskedRow> read_asked_rows(std::string_view text) {
  std::vector<AskedRow> rows;
  for (auto& row : read_ledger_rows(text)) {
    rows.push_back(
        {std::move(row.id), std::move(row.date), std::move(row.bank_text), std::move(row.amount), std::move(row.name)});
  }
  return rows;
}

std::string money_ask_prompt(std::string_view verb, const std::vector<AskedRow>& rows,
                             const std::optional<std::string>& group, const std::optional<std::string>& words) {
  const std::string said = finish_sentence(words.value_or(""));
  if (verb == "asked for another set" && !group && rows.empty()) {
    return "From the menu, *Add finances…*: the person wants to keep another set of finances in this vault beside the "
           "household (typically their own company). Ask them on one card what to call it and what belongs to it (its "
           "accounts, cards, portals), then create it with `create_set` and mark the ask done in `asks/`. The "
           "household's files in `Notes/money/` stay where they are.";
  }
  if (verb == "said about a payment" && rows.empty() && group) {
    return fmt::format(
        "From the page of one payment, `items/{}.md`, in the person's own words: {} \"It\" and \"this\" mean that "
        "payment; keeping it or cancelling it means that one. Answer them where the answer belongs (the item's file, "
        "the ledger, `round.md`) and mark the ask done in `asks/`; anything that changes something is a judgment card "
        "first.",
        *group, said);
  }
  if (verb == "said" && !group && rows.empty()) {
    return fmt::format(
        "From the home screen, in the person's own words: {} Answer them where the answer belongs (`round.md`, the "
        "report, the rows' own files) and mark the ask done in `asks/`; anything that changes something is a judgment "
        "card first.",
        said);
  }
  std::string text = fmt::format("From the details screen: **{}**", verb);
  if (group) text += fmt::format(" on the group *{}*", *group);
  if (rows.size() == 1) {
    const auto& r = rows[0];
    text += fmt::format(" on the row `{}` ({}, {}, {}{})", r.id, r.date, r.bank_text, r.amount,
                        r.name.empty() ? std::string() : ", named " + r.name);
  } else if (rows.size() > 1) {
    std::string ids;
    for (const auto& r : rows) ids += (ids.empty() ? "`" : ", `") + r.id + "`";
    text += fmt::format(" on {} rows: {}", rows.size(), ids);
  }
  text += ".";
  if (!base::trim(words.value_or("")).empty()) text += " In their words: " + said;
  text +=
      " Answer into the rows' own files (`rows/`, `evidence/`, `lines/`, `axes.md`) and mark the ask done in "
      "`asks/`; anything that changes something is a judgment card first.";
  return text;
}

qm::Result<AskAnswer> money_research(StateTables& tables, const ResearchAsk& ask) {
  if (auto demo = demo_nothing_sent_message("money_research")) return qm::fail(*demo);
  auto key = research_label_key(ask.kind);
  if (!key) return qm::fail(fmt::format("{} is not a research kind", ask.kind));
  const std::string label = ui_text("money", *key, decisions::kept_in_files(load_ui_words(ask.locale)));
  const std::string now = now_local_stamp();
  const std::string question = research_question(ask.kind, ask.holding, ask.isin, ask.account);
  std::string note = "---\nstatus: open\nasked_at: " + now + "\nverb: " + ask_quoted("research") +
                     "\nresearch: " + ask.kind + "\nlabel: " + ask_quoted(label) + "\n";
  if (given(ask.holding)) note += "holding: " + ask_quoted(*ask.holding) + "\n";
  if (given(ask.isin)) note += "isin: " + one_line(*ask.isin) + "\n";
  if (given(ask.account)) note += "account: " + ask_quoted(*ask.account) + "\n";
  note += "---\n" + question + "\n";
  if (auto written = write_ask_note(tables, ask_stem(ask.stamp, now), note, ask.request); !written)
    return qm::fail(written.error());
  return hand_to_round(question);
}

qm::Result<AskAnswer> money_ask(StateTables& tables, const MoneyAsk& ask) {
  if (ask.catch_up) return catch_up_answer(tables, *ask.catch_up, ask.stamp, ask.request);
  if (ask.verb == "said" && base::trim(ask.words.value_or("")).empty()) {
    return qm::fail(std::string("nothing was said"));
  }
  std::vector<AskedRow> found;
  if (!ask.rows.empty()) {
    const fs::path folder = money_folder_path(tables, decisions::MoneyEntry::rows);
    for (const auto& name : list_md_files(folder)) {
      auto text = read_nonblank_file(folder / name);
      if (!text) continue;
      for (auto& row : read_asked_rows(*text)) {
        if (std::find(ask.rows.begin(), ask.rows.end(), row.id) != ask.rows.end()) found.push_back(std::move(row));
      }
    }
  }
  const std::optional<std::string> group = given(ask.group) ? ask.group : std::nullopt;
  const std::string now = now_local_stamp();
  std::string note = "---\nstatus: open\nasked_at: " + now + "\nverb: " + ask_quoted(ask.verb) + "\n";
  if (given(ask.period)) note += "period: " + one_line(*ask.period) + "\n";
  if (group)
    note += ask.verb == "said about a payment" ? "item: " + one_line(*group) + "\n"
                                               : "group: \"" + one_line(*group) + "\"\n";
  if (!found.empty()) {
    note += "rows:\n";
    for (const auto& row : found) note += "  - " + row.id + "\n";
  }
  const std::string prompt = money_ask_prompt(ask.verb, found, group, ask.words);
  note += "---\n" + prompt + "\n";
  if (auto written = write_ask_note(tables, ask_stem(ask.stamp, now), note, ask.request); !written)
    return qm::fail(written.error());
  return hand_to_round(prompt);
}

}  // namespace qm::desktop
