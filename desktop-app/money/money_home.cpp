#include "desktop-app/money/money_home.h"

#include <algorithm>
#include <chrono>

#include "base/civil_days.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/text_rules.h"
#include "desktop-app/screen_kit/card_texts.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/setup/demo_sets.h"
#include "desktop-app/money/money_bills.h"
#include "desktop-app/money/money_books.h"
#include "desktop-app/money/money_catch_up.h"
#include "desktop-app/money/money_chart.h"
#include "desktop-app/money/money_dates.h"
#include "desktop-app/money/money_holdings.h"
#include "desktop-app/money/money_home_rows.h"
#include "desktop-app/money/money_home_sections.h"
#include "desktop-app/money/money_ledger.h"
#include "desktop-app/money/money_texts.h"
#include "desktop-app/inbox/question_inbox.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/screen_kit/tray_texts.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/daemon_link/vault_folders.h"

namespace qm::desktop {

namespace {

namespace fs = std::filesystem;
using decisions::MoneyEntry;

// The made-up household's display name, a fixed text of the demo data set.
constexpr std::string_view kDemoHouseholdName = "the Hollis family";
constexpr double kHandoverSeconds = 90.0;

std::string trimmed(std::string_view text) { return std::string(base::trim(text)); }

bool holds_number(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = base::decode_utf8_at(text, i);
    if ((c.cp >= U'0' && c.cp <= U'9') || base::is_numeric(c.cp)) return true;
    i += c.len;
  }
  return false;
}

std::string_view strip_ends(std::string_view piece) {
  piece = base::trim(piece);
  const std::size_t a = piece.find_first_not_of(" *-");
  if (a == std::string_view::npos) return {};
  return piece.substr(a, piece.find_last_not_of(" *-") - a + 1);
}

std::string slug_of_name(std::string_view name) {
  std::string slug = base::unicode_lower(name);
  std::replace(slug.begin(), slug.end(), ' ', '-');
  return slug;
}

// Everything the sections of one reply share, read once.
struct Frame {
  StateTables* tables = nullptr;  // the run's, for the chosen set
  decisions::TextLocale words;
  std::vector<std::string> report_names, filled, joint_periods;
  ShownPeriod shown;
  std::optional<std::string> report_text;
  std::string round_text, ledger_text;
  std::optional<std::string> round_status;
  std::vector<std::string> accepted;
  std::vector<MoneyItem> items;
  std::vector<std::string> row_months;
  std::vector<LedgerRow> period_rows, all_rows;
  std::optional<std::string> rows_period;
  MonthNotes month_notes;
  std::vector<std::pair<std::string, std::string>> views;
  std::vector<MoneyAxis> axes;
  const MoneyAxis* axis = nullptr;
  RowNotes notes;
  bool demo = false;
  std::string bills_text;
  std::vector<std::string> holdings_dates;
  std::string holdings_text;
};

void read_reports(Frame& f, const std::optional<std::string>& asked) {
  const MoneyListing reports = list_money_folder(money_folder_path(*f.tables, MoneyEntry::reports));
  for (const auto& period : order_periods(reports.names)) {
    const auto text = read_nonblank_file(reports.folder / (period + ".md"));
    if (text && report_has_figures(*text)) f.filled.push_back(period);
  }
  f.joint_periods = joint_periods_of(reports.names);
  f.shown = choose_shown_period(asked, f.filled, f.joint_periods);
  if (f.shown.show) {
    f.report_text = read_nonblank_file(reports.folder / ((f.shown.joint ? "joint-" : "") + *f.shown.show + ".md"));
  }
}

void read_rows(Frame& f) {
  const MoneyListing rows = list_money_folder(money_folder_path(*f.tables, MoneyEntry::rows));
  for (const auto& m : order_periods(rows.names)) {
    if (period_kind(m).tag == PeriodTag::month) f.row_months.push_back(m);
  }
  std::vector<std::string> months;
  if (f.shown.show) {
    months = months_of_period(*f.shown.show);
    f.rows_period = f.shown.show;
  } else if (!f.row_months.empty()) {
    months = {f.row_months.front()};
    f.rows_period = f.row_months.front();
  }
  for (const auto& m : months) {
    if (auto text = read_nonblank_file(rows.folder / (m + ".md"))) {
      auto found = read_ledger_rows(*text);
      f.period_rows.insert(f.period_rows.end(), found.begin(), found.end());
    }
  }
  for (const auto& m : f.row_months) {
    if (auto text = read_nonblank_file(rows.folder / (m + ".md"))) {
      auto found = read_ledger_rows(*text);
      f.all_rows.insert(f.all_rows.end(), found.begin(), found.end());
      f.month_notes.emplace_back(m, std::move(*text));
    }
  }
}

void read_lists(Frame& f, const std::optional<std::string>& asked_axis) {
  f.accepted = accepted_periods(read_money_file(money_folder_path(*f.tables, MoneyEntry::accepted)).value_or(""));
  const MoneyListing items = list_money_folder(money_folder_path(*f.tables, MoneyEntry::items));
  for (const auto& name : items.names) {
    const auto text = read_nonblank_file(items.folder / name);
    f.items.push_back({md_stem(name), text ? money_frontmatter_field(*text, "vendor").value_or("") : ""});
  }
  const MoneyListing views = list_money_folder(money_folder_path(*f.tables, MoneyEntry::views));
  for (const auto& name : views.names) {
    if (auto text = read_nonblank_file(views.folder / name)) {
      const std::string slug = md_stem(name);
      f.views.emplace_back(slug, view_title(slug, *text));
    }
  }
  std::stable_sort(f.views.begin(), f.views.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  f.axes = read_axes(read_money_file(money_folder_path(*f.tables, MoneyEntry::axes)).value_or(""), f.words);
  const std::string slug =
      asked_axis && std::any_of(f.axes.begin(), f.axes.end(), [&](const MoneyAxis& a) { return a.slug == *asked_axis; })
          ? *asked_axis
          : "category";
  f.axis = &*std::find_if(f.axes.begin(), f.axes.end(), [&](const MoneyAxis& a) { return a.slug == slug; });
  const MoneyListing evidence = list_money_folder(money_folder_path(*f.tables, MoneyEntry::evidence));
  for (const auto& name : evidence.names) {
    if (auto text = read_nonblank_file(evidence.folder / name))
      f.notes.evidence.emplace_back("evidence/" + name, std::move(*text));
  }
  const MoneyListing lines = list_money_folder(money_folder_path(*f.tables, MoneyEntry::lines));
  for (const auto& name : lines.names) {
    if (auto text = read_nonblank_file(lines.folder / name)) {
      f.notes.lines.emplace_back(name.substr(0, name.size() - 3), std::move(*text));
    }
  }
}

void read_folder_texts(Frame& f) {
  f.bills_text = read_money_file(money_folder_path(*f.tables, MoneyEntry::bills_note)).value_or("");
  const MoneyListing holdings = list_money_folder(money_folder_path(*f.tables, MoneyEntry::holdings));
  for (const auto& name : holdings.names) f.holdings_dates.push_back(name.substr(0, name.size() - 3));
  std::sort(f.holdings_dates.begin(), f.holdings_dates.end(), std::greater<>());
  if (!f.holdings_dates.empty()) {
    f.holdings_text = read_nonblank_file(holdings.folder / (f.holdings_dates.front() + ".md")).value_or("");
  }
}

std::map<std::string, std::string> fenced_folder_texts(StateTables& tables, MoneyEntry entry) {
  const auto inside = inside_vault(money_folder_path(tables, entry), false);
  if (!inside) return {};
  return folder_texts(*inside);
}

MoneyBillsFolder bills_folder(const Frame& f, const std::map<std::string, std::string>& bill_texts) {
  MoneyBillsFolder v;
  v.bills = f.bills_text;
  v.bill_texts = bill_texts;
  v.holdings_dates = f.holdings_dates;
  v.holdings = f.holdings_text;
  v.debts = read_money_file(money_folder_path(*f.tables, MoneyEntry::debts)).value_or("");
  v.costs = fenced_folder_texts(*f.tables, MoneyEntry::costs);
  v.research = fenced_folder_texts(*f.tables, MoneyEntry::research);
  return v;
}

void add_bills(MoneyHomeReply& reply, const Frame& f, const std::optional<std::string>& today_arg,
               const std::map<std::string, std::string>& bill_texts) {
  std::string today = today_arg ? trimmed(*today_arg) : "";
  if (!parse_dashed_date(today)) today = now_local_stamp().substr(0, 10);
  const auto date = parse_dashed_date(today);
  const std::int64_t day = date ? base::days_from_civil(date->year, date->month, date->day) : 0;
  auto bills = read_bill_entries(f.bills_text);
  sort_bills(bills);
  std::optional<std::string> currency = money_frontmatter_field(f.bills_text, "currency");
  if (currency && trimmed(*currency).empty()) currency.reset();
  reply.due_soon = bill_rows(bills_due_soon(bills, day), currency, today, f.words, bill_texts);
  for (std::string_view slug : kBillSectionSlugs) {
    std::vector<BillEntry> in;
    std::copy_if(bills.begin(), bills.end(), std::back_inserter(in),
                 [&](const BillEntry& b) { return bill_section_slug(b.status) == slug; });
    if (in.empty()) continue;
    reply.bill_sections.push_back({bill_rows(in, currency, today, f.words, bill_texts), std::string(slug),
                                   ui_text("money", "bills_section_" + std::string(slug), f.words)});
  }
}

MoneyNumberStyle number_style(std::string_view language) {
  const MoneyStyle style = money_style_for(language);
  return {style.decimal, style.group, style.symbol_after, style.space};
}

MoneyDemoBanner demo_banner(const decisions::TextLocale& words) {
  MoneyDemoBanner v;
  v.title = ui_text("money", "demo_banner_title", words, {{"household", std::string(kDemoHouseholdName)}});
  // The whole code: English of a region (en-GB) is told the note too.
  const std::string code = words.language + (words.region ? "-" + *words.region : "");
  if (base::ascii_lower(trimmed(code)) != "en") v.fixture_note = ui_text("money", "demo_banner_fixture_english", words);
  return v;
}

std::optional<double> seconds_since_handover(StateTables& tables) {
  auto held = money_state(tables).lock();
  if (held.damaged() || !held->handed_over) return std::nullopt;
  const auto at = *held->handed_over;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
}

// The saved money, the details panel, the row ids, the round's markers and
// flags around the groups.
void add_group_texts(MoneyHomeReply& reply, const Frame& f) {
  const decisions::TextLocale& words = f.words;
  reply.total = saved_money_line(f.ledger_text, words);
  const auto count = static_cast<std::int64_t>(f.period_rows.size());
  reply.has_rows = count > 0;
  reply.every_line = count > 0 ? decisions::plural_category("money", "every_line_rows", count, {}, words)
                               : ui_text("money", "every_line_empty", words);
  reply.details_title =
      f.rows_period ? ui_text("money", "details_title_period", words, {{"period", period_words(*f.rows_period, words)}})
                    : ui_text("money", "details_title", words);
  reply.details_title_tpl = ui_text("money", "details_title_period", words, {{"period", "\u0001"}});
  reply.together_tpl = ui_text("money", "together_period", words, {{"period", "\u0001"}});
  for (const auto& r : f.period_rows) reply.ids.push_back({r.id, r.certainty == Certainty::unnamed});
  reply.live_group = money_frontmatter_field(f.round_text, "live_group");
  reply.live_row = money_frontmatter_field(f.round_text, "live_row");
  reply.named_line = named_line(f.round_text);
  reply.ledger_unreadable = ledger_unreadable(f.ledger_text);
  reply.accepted = f.shown.show && !f.shown.joint &&
                   std::find(f.accepted.begin(), f.accepted.end(), *f.shown.show) != f.accepted.end();
  const MoneyListing asks = list_money_folder(money_folder_path(*f.tables, MoneyEntry::asks));
  reply.asks_done = done_asks(asks.names, asks.folder);
}

// The item slugs, the chart views and the axes.
void add_lists(MoneyHomeReply& reply, const Frame& f) {
  for (const auto& i : f.items) reply.items.push_back(i.slug);
  for (const auto& [slug, title] : f.views) reply.views.push_back({slug, title});
  for (const auto& a : f.axes) reply.axes.push_back({a.name, a.slug});
  reply.axis = f.axis->slug;
}

// What the round's sentence, button and first-day card are made from: the
// open cards, the daemon's sessions, round.md and the hand-over time. The
// setup card's answer goes to `said` (none for the made-up household).
RoundInputs round_inputs(StateTables& tables, Frame& f, std::optional<std::string>& said) {
  RoundInputs round;
  for (const auto& card : open_question_cards()) round.open_cards += card.slug == "setup-business" ? 0 : 1;
  const fs::path vault = vault_root_dir();
  f.demo = round.demo = demo_household_if_present(vault);
  if (!f.demo) {
    said = setup_business_answer(vault);
    round.sessions = round_sessions_report();
  }
  round.status = f.round_status;
  if (auto current = money_frontmatter_field(f.round_text, "current_activity"); current && !trimmed(*current).empty()) {
    round.current = trimmed(*current);
  }
  round.since_handover = seconds_since_handover(tables);
  round.has_report = f.report_text.has_value();
  round.has_rows = !f.period_rows.empty();
  read_folder_texts(f);
  round.folder_blank =
      base::trim(f.bills_text).empty() && f.holdings_dates.empty() && base::trim(f.holdings_text).empty();
  return round;
}

}  // namespace

bool report_has_figures(std::string_view text) {
  const auto sections = note_sections(text);
  return std::any_of(sections.begin(), sections.end(),
                     [](const NoteSection& s) { return !s.title.empty() && holds_number(s.body); });
}

std::vector<std::string> joint_periods_of(const std::vector<std::string>& report_names) {
  std::vector<std::string> out;
  for (const auto& name : report_names) {
    if (name.size() < 9 || !name.starts_with("joint-") || !name.ends_with(".md")) continue;
    const std::string period = name.substr(6, name.size() - 9);
    if (period_kind(period).tag != PeriodTag::none) out.push_back(period);
  }
  return out;
}

ShownPeriod choose_shown_period(const std::optional<std::string>& asked, const std::vector<std::string>& filled,
                                const std::vector<std::string>& joint) {
  const auto listed = [](const std::vector<std::string>& list, std::string_view p) {
    return std::find(list.begin(), list.end(), p) != list.end();
  };
  if (asked && asked->size() >= 6 && asked->starts_with("joint-") && listed(joint, asked->substr(6))) {
    return {asked->substr(6), true};
  }
  if (asked && listed(filled, *asked)) return {*asked, false};
  for (const auto& p : filled) {
    if (period_kind(p).tag == PeriodTag::month) return {p, false};
  }
  if (!filled.empty()) return {filled.front(), false};
  return {};
}

std::vector<std::string> accepted_periods(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : decisions::split_lines(text)) {
    while (line.starts_with(' ')) line.remove_prefix(1);
    if (!line.starts_with("- ")) continue;
    for (std::string_view piece : decisions::split_on(line.substr(2), ' ')) {
      if (piece.empty()) continue;
      if (std::find(out.begin(), out.end(), piece) == out.end()) out.emplace_back(piece);
      break;
    }
  }
  return out;
}

std::vector<MoneyAxis> read_axes(std::string_view text, const decisions::TextLocale& words) {
  std::vector<MoneyAxis> axes;
  for (const auto& section : note_sections(text)) {
    if (section.title.empty()) continue;
    MoneyAxis axis;
    const std::string& title = section.title;
    const std::size_t open = title.rfind('(');
    if (open != std::string::npos && title.ends_with(')')) {
      axis.slug = trimmed(std::string_view(title).substr(open + 1, title.size() - open - 2));
      axis.name = trimmed(std::string_view(title).substr(0, open));
      if (axis.slug.empty()) axis.slug = slug_of_name(axis.name);
    } else {
      axis.name = title;
      axis.slug = slug_of_name(title);
    }
    if (axes.empty()) axis.slug = "category";
    for (std::string_view line : decisions::split_lines(section.body)) {
      std::string_view rest = line;
      while (true) {
        const std::size_t dot = rest.find("\u00B7");
        const std::string_view piece = strip_ends(rest.substr(0, dot));
        if (!piece.empty()) axis.groups.emplace_back(piece);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 2);
      }
    }
    axes.push_back(std::move(axis));
  }
  if (axes.empty()) axes.push_back(default_axis(words));
  return axes;
}

std::string view_title(std::string_view slug, std::string_view text) {
  const std::string body = note_body(text);
  for (std::string_view line : decisions::split_lines(body)) {
    if (line.starts_with("# ")) return trimmed(line.substr(2));
  }
  return std::string(slug);
}

RoundState round_state(const RoundInputs& in, const decisions::TextLocale& words) {
  RoundState out;
  out.reachable = in.demo || in.sessions.has_value();
  std::optional<std::string> latest;
  if (!in.demo && in.sessions) latest = latest_round_session(in.sessions->sessions, "tf-", kMoneyCadence);
  const bool live = latest.has_value();
  const LimitedSession* limit = nullptr;
  std::string waiting_on;
  if (live) {
    for (const auto& l : in.sessions->limits) {
      if (l.session == *latest && !limit) limit = &l;
    }
    for (const auto& w : in.sessions->waiting) {
      if (w.session == *latest && waiting_on.empty()) waiting_on = trimmed(w.question);
    }
  }
  out.running = live;
  const bool cards = in.open_cards > 0;
  const auto money = [&](std::string_view key, const std::vector<decisions::Placeholder>& values = {}) {
    return ui_text("money", key, words, values);
  };
  if (limit) {
    const std::string brand = "Tallyfern";
    const auto& at = limit->resets_at;
    if (at && at->size() >= 16 && (*at)[13] == ':') {
      const std::string time = at->substr(11, 5);
      out.activity =
          decisions::ui_word("shell", "quota_body_until", {{"brand", brand}, {"time", time}, {"reset", time}}, words);
    } else {
      out.activity = decisions::ui_word("shell", "quota_body_no_time", {{"brand", brand}}, words);
    }
  } else if (live && !waiting_on.empty()) {
    out.activity = money("activity_waiting_on", {{"question", waiting_on}});
  } else if (live) {
    out.activity = in.current ? *in.current : money("activity_starting");
  } else if (cards) {
    out.activity = in.current ? *in.current
                              : decisions::plural_category("money", "activity_waiting_answers",
                                                           static_cast<std::int64_t>(in.open_cards), {}, words);
  } else if (in.status == "waiting-on-you") {
    out.activity = money("activity_stopped_after_answer");
  } else if (in.status == "running") {
    out.activity = money("activity_stopped");
  } else {
    out.activity = money("activity_idle");
  }
  out.button = money(round_under_way(in.status, cards) ? "button_carry_on" : "button_another_look");
  const bool fresh_handover = in.since_handover && *in.since_handover < kHandoverSeconds;
  const bool nothing_read = !in.has_report && !in.has_rows;
  if (in.demo)
    out.starting = false;
  else if (!in.sessions)
    out.starting = nothing_read;
  else
    out.starting = !live && fresh_handover && nothing_read;
  out.first_day = !out.starting && nothing_read && !cards && !live && in.folder_blank && in.status != "running" &&
                  in.status != "waiting-on-you";
  out.busy = !in.demo && (live || !in.sessions || fresh_handover);
  return out;
}

MoneyHomeReply money_home(StateTables& tables, const MoneyHomeArgs& args) {
  Frame f;
  f.tables = &tables;
  f.words = load_ui_words(args.locale);
  const decisions::TextLocale& words = f.words;
  const std::string_view lang = words.language;
  read_reports(f, args.period);
  f.round_text = read_money_file(money_folder_path(tables, MoneyEntry::round)).value_or("");
  f.round_status = money_frontmatter_field(f.round_text, "status");
  f.ledger_text = read_money_file(money_folder_path(tables, MoneyEntry::ledger)).value_or("");
  read_rows(f);
  const auto chart = f.month_notes.empty() ? std::nullopt : chart_context(f.month_notes, f.ledger_text, words);
  const auto spoken = spoken_for(f.shown.show, chart);
  read_lists(f, args.axis);
  const std::optional<std::string> axis =
      f.axis->slug == "category" ? std::nullopt : std::optional<std::string>(f.axis->slug);
  const auto groups = group_rows(f.period_rows, axis, f.axis->groups, args.settling, words);

  std::optional<std::string> said;
  const RoundInputs round = round_inputs(tables, f, said);
  const RoundState state = round_state(round, words);

  std::optional<CatchUpPlan> honoured, ignored;
  if (!f.demo) {
    const bool wanted = round.has_report || round.has_rows;
    honoured = catch_up_plan(tables, wanted, state.busy, true);
    ignored = catch_up_plan(tables, wanted, state.busy, false);
  }
  auto [card, put_off] = catch_up_card(f.demo, honoured, ignored, words);

  MoneyHomeReply reply;
  reply.show = f.shown.show;
  if (f.shown.show) reply.shown_words = period_words(*f.shown.show, words);
  reply.is_joint = f.shown.joint;
  reply.rows_period = f.rows_period;
  reply.reachable = state.reachable;
  reply.running = state.running;
  reply.activity = state.activity;
  reply.button = state.button;
  reply.said = said;
  reply.starting = state.starting;
  reply.first_day = state.first_day;
  reply.catch_up = std::move(card);
  reply.catch_up_put_off = put_off;
  reply.report = report_view(f.report_text);
  const auto coverage = read_coverage_rows(f.round_text, lang);
  reply.read = sources_read(coverage, words);
  reply.coverage = coverage_notes(coverage, f.shown.show, words);
  reply.shelf = report_shelf(order_period_keys(f.filled), f.shown.show, f.shown.joint, words);
  reply.also = joint_views(f.joint_periods, f.shown.show, f.shown.joint, words);
  reply.recurring = recurring_view(read_commitments(f.ledger_text), f.items, words);

  add_group_texts(reply, f);
  const auto live_row = money_frontmatter_field(f.round_text, "live_row");
  reply.groups = groups_view(groups, {f.report_text, live_row, args.settling, f.notes}, words);
  reply.unnamed_card = unnamed_card(f.all_rows, words);
  reply.unnamed = unnamed_view(f.all_rows, f.notes, words);
  add_lists(reply, f);
  reply.chart_context = chart;
  reply.spoken_for = spoken;

  reply.number_style = number_style(lang);
  if (f.demo) reply.demo = demo_banner(words);
  const auto bill_texts = fenced_folder_texts(tables, MoneyEntry::bills);
  add_bills(reply, f, args.today, bill_texts);
  reply.holdings = holdings_section(tables, words, f.demo);
  reply.bills_folder = bills_folder(f, bill_texts);
  return reply;
}

}  // namespace qm::desktop
