// The replies of the household-money screens as records: the home (its
// round, report, groups of payments, bills and holdings), the sets of books,
// the notes the page opens, the made-up household's offer and an ask kept
// for later. The codec writes them; the page reads these keys and no
// others. Fields are declared in the byte order of their keys, the order
// the page has always received them in; a field that is absent in some
// replies (not null) is marked to be left out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

// A set of books in the switcher; the household's own has the slug "".
struct MoneySetScope {
  std::string name;
  std::optional<std::string> recipient;
  std::string slug;
};

// The sets of books: the switcher's entries, the chosen one, the sets
// whose cards need the person and the savings summed across them.
struct MoneySetsReply {
  std::optional<std::string> across;
  std::string add;
  std::string add_verb;
  std::vector<std::string> needs_you;
  std::string noun;
  std::vector<MoneySetScope> scopes;
  std::string selected;
};

struct MoneySelectedReply {
  std::string selected;
};

struct MoneyItemReply {
  std::string body;
  std::optional<std::string> vendor;
};

struct MoneyViewReply {
  std::string body;
  std::optional<std::string> title;
};

struct MoneyBillReply {
  std::string body;
  std::string caption;
  std::string payee;
};

// The offer of the made-up household, for the first run or the empty home.
struct MoneyDemoOffer {
  std::string accept;
  bool declinable = false;
  std::string decline;
  std::string fetching;
  bool prominent = false;
  std::string question;
  std::optional<std::string> reassurance;
};

// An ask written down but kept for the next round, and why.
struct MoneyAskKept {
  bool kept = false;
  std::string why;
};

struct MoneyCatchUpCard {
  std::string release;
  bool reports_only = false;
  std::string sentence;
};

// The report's main table, lifted out of the section that holds it.
struct MoneyReportDoors {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> text_columns;
};

struct MoneyReportSection {
  std::optional<std::string> after;  // only with the table
  std::string before;
  std::optional<MoneyReportDoors> doors;
  std::string heading;
};

struct MoneyReportView {
  std::vector<MoneyReportSection> sections;
  std::optional<std::string> title;
};

struct MoneySourceRead {
  std::string count;
  std::string source;
  std::string window;
};

struct MoneyShelfItem {
  std::string slug;
  std::string words;
};

// A year of the reports' shelf; the rolling periods have no year.
struct MoneyShelfYear {
  std::vector<MoneyShelfItem> items;
  std::optional<std::string> year;
  bool year_written = false;
};

struct MoneyJointView {
  std::string period;
  std::string slug;
  std::string words;
};

struct MoneyRecurring {
  std::string amount;
  std::string commitment;
  std::string decision;
  std::optional<std::string> item;
  std::optional<std::string> last_seen;
  bool verified = false;
};

struct MoneyRowVerb {
  std::string placeholder;
  bool takes_words = false;
  std::string word;
};

struct MoneyLineRow {
  std::string amount;
  std::string line;
  std::string source;
};

// A row's lines note: its table's rows, or its text when it has none.
struct MoneyRowLines {
  std::optional<std::vector<MoneyLineRow>> rows;
  std::optional<std::string> text;
};

// A payment row; `status` only in a group's rows (and null there when the
// row says nothing more).
struct MoneyRowView {
  std::string account;
  std::string amount;
  std::string bank_text;
  std::string certainty;
  std::string day;
  std::optional<std::string> evidence;
  std::string id;
  std::optional<MoneyRowLines> lines;
  std::string name;
  std::optional<std::string> named_at;
  std::string named_at_key;
  std::optional<json::Value> status;
  bool unresolved = false;
  std::vector<MoneyRowVerb> verbs;
  std::optional<std::string> you_said;
};

struct MoneyGroupView {
  std::optional<std::string> in_report;
  std::string label;
  std::vector<std::string> plus;
  std::vector<MoneyRowView> rows;
  std::string rows_word;
  std::string total;
  bool unnamed = false;
};

// An unnamed payment with up to two rows either side of it on its account.
struct MoneyUnnamedView {
  std::vector<MoneyRowView> after;
  std::vector<MoneyRowView> before;
  std::string month;
  std::string month_words;
  MoneyRowView row;
};

struct MoneyBillRowView {
  std::string amount;
  std::string due;
  std::optional<std::string> file;
  std::string from;
  std::string name;
  std::string status;
  std::optional<std::string> warning;
};

struct MoneyBillSection {
  std::vector<MoneyBillRowView> bills;
  std::string slug;
  std::string title;
};

struct MoneyChartKinds {
  double committed = 0;
  double everyday = 0;
  double one_off = 0;
};

// A month of the chart: its groups' totals, its spending by certainty and
// by kind, in money units.
struct MoneyChartMonth {
  std::map<std::string, double> certainty;
  std::map<std::string, double> groups;
  MoneyChartKinds kinds;
};

struct MoneyLedgerWorth {
  double kept = 0;
  double not_looked = 0;
  double on_it = 0;
  double saved = 0;
};

struct MoneyChart {
  std::string currency;
  std::vector<std::string> groups;
  std::optional<MoneyLedgerWorth> ledger;
  std::map<std::string, std::string> month_words;  // always empty: the page names the months
  std::map<std::string, MoneyChartMonth> months;
};

struct MoneySpokenFor {
  std::string builtin;
  std::vector<std::string> months;
};

// A research question the person can ask about a holding, or across them.
struct MoneyResearchAsk {
  std::optional<std::string> account;
  std::optional<std::string> holding;
  std::optional<std::string> isin;
  std::string key;
  std::string kind;
  std::string label;
};

struct MoneyDebt {
  std::string balance;
  std::string detail;
  std::string loan;
  std::optional<MoneyResearchAsk> verb;
};

struct MoneyPension {
  std::string line;
  std::string name;
};

struct MoneyCostLine {
  bool estimate = false;
  std::string fees;
  std::string holding;
};

struct MoneyCosts {
  std::optional<std::string> estimate;
  std::vector<MoneyCostLine> lines;
  std::optional<std::string> statement;
  std::string title;
};

struct MoneyFund {
  std::string name;
  std::string value;
  std::vector<MoneyResearchAsk> verb;
};

struct MoneyAccount {
  std::string account;
  std::optional<std::string> change;
  std::vector<MoneyFund> funds;
  std::string value;
};

struct MoneyResearchAnswer {
  std::string asked;
  std::string body;
  std::string disclaimer;
  std::string source;
};

// What the household owns, owes and pays for it, from the newest reading.
struct MoneyHoldings {
  std::vector<MoneyAccount> accounts;
  std::vector<MoneyResearchAsk> across;
  std::string asked_word;
  std::optional<MoneyCosts> costs;
  std::vector<MoneyDebt> debts;
  std::string home_line;
  std::vector<MoneyPension> pensions;
  std::string read;
  std::vector<MoneyResearchAnswer> research;
  std::string total;
};

struct MoneyNumberStyle {
  std::string decimal;
  std::string group;
  bool symbol_after = false;
  bool symbol_spaced = false;
};

struct MoneyDemoBanner {
  std::optional<std::string> fixture_note;
  std::string title;
};

struct MoneyRowId {
  std::string id;
  bool unnamed = false;
};

struct MoneyViewLink {
  std::string slug;
  std::string title;
};

struct MoneyAxisLink {
  std::string name;
  std::string slug;
};

// The money folder's own texts, for the bills and holdings screens.
struct MoneyBillsFolder {
  std::map<std::string, std::string> bill_texts;
  std::string bills;
  std::map<std::string, std::string> costs;
  std::string debts;
  std::string holdings;
  std::vector<std::string> holdings_dates;
  std::map<std::string, std::string> research;
};

// The money home: the pieces built by their own files are their records'
// values (see money_home_sections.h, money_home_rows.h, money_bills.h,
// money_chart.h, money_holdings.h).
struct MoneyHomeReply {
  bool accepted = false;
  std::string activity;
  std::vector<MoneyJointView> also;
  std::vector<std::string> asks_done;
  std::vector<MoneyAxisLink> axes;
  std::string axis;
  std::vector<MoneyBillSection> bill_sections;
  MoneyBillsFolder bills_folder;
  std::string button;
  std::optional<MoneyCatchUpCard> catch_up;
  bool catch_up_put_off = false;
  std::optional<MoneyChart> chart_context;
  std::vector<std::string> coverage;
  std::optional<MoneyDemoBanner> demo;
  std::string details_title;
  std::string details_title_tpl;
  std::vector<MoneyBillRowView> due_soon;
  std::string every_line;
  bool first_day = false;
  std::vector<MoneyGroupView> groups;
  bool has_rows = false;
  std::optional<MoneyHoldings> holdings;
  std::vector<MoneyRowId> ids;
  bool is_joint = false;
  std::vector<std::string> items;
  bool ledger_unreadable = false;
  std::optional<std::string> live_group;
  std::optional<std::string> live_row;
  std::optional<std::string> named_line;
  MoneyNumberStyle number_style;
  bool reachable = false;
  std::vector<MoneySourceRead> read;
  std::vector<MoneyRecurring> recurring;
  std::optional<MoneyReportView> report;
  std::optional<std::string> rows_period;
  bool running = false;
  std::optional<std::string> said;
  std::vector<MoneyShelfYear> shelf;
  std::optional<std::string> show;
  std::optional<std::string> shown_words;
  std::optional<std::string> spoken_for;
  bool starting = false;
  std::string together_tpl;
  std::optional<std::string> total;
  std::vector<MoneyUnnamedView> unnamed;
  std::optional<std::string> unnamed_card;
  std::vector<MoneyViewLink> views;
};

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::MoneySetScope> = record<desktop::MoneySetScope>(
    "MoneySetScope", QM_REPLY_FIELD(desktop::MoneySetScope, name), QM_REPLY_FIELD(desktop::MoneySetScope, recipient),
    QM_REPLY_FIELD(desktop::MoneySetScope, slug));
template <>
inline constexpr auto describe<desktop::MoneySetsReply> = record<desktop::MoneySetsReply>(
    "MoneySetsReply", QM_REPLY_FIELD(desktop::MoneySetsReply, across), QM_REPLY_FIELD(desktop::MoneySetsReply, add),
    QM_REPLY_FIELD(desktop::MoneySetsReply, add_verb), QM_REPLY_FIELD(desktop::MoneySetsReply, needs_you),
    QM_REPLY_FIELD(desktop::MoneySetsReply, noun), QM_REPLY_FIELD(desktop::MoneySetsReply, scopes),
    QM_REPLY_FIELD(desktop::MoneySetsReply, selected));
template <>
inline constexpr auto describe<desktop::MoneySelectedReply> =
    record<desktop::MoneySelectedReply>("MoneySelectedReply", QM_REPLY_FIELD(desktop::MoneySelectedReply, selected));
template <>
inline constexpr auto describe<desktop::MoneyItemReply> = record<desktop::MoneyItemReply>(
    "MoneyItemReply", QM_REPLY_FIELD(desktop::MoneyItemReply, body), QM_REPLY_FIELD(desktop::MoneyItemReply, vendor));
template <>
inline constexpr auto describe<desktop::MoneyViewReply> = record<desktop::MoneyViewReply>(
    "MoneyViewReply", QM_REPLY_FIELD(desktop::MoneyViewReply, body), QM_REPLY_FIELD(desktop::MoneyViewReply, title));
template <>
inline constexpr auto describe<desktop::MoneyBillReply> = record<desktop::MoneyBillReply>(
    "MoneyBillReply", QM_REPLY_FIELD(desktop::MoneyBillReply, body), QM_REPLY_FIELD(desktop::MoneyBillReply, caption),
    QM_REPLY_FIELD(desktop::MoneyBillReply, payee));
template <>
inline constexpr auto describe<desktop::MoneyDemoOffer> = record<desktop::MoneyDemoOffer>(
    "MoneyDemoOffer", QM_REPLY_FIELD(desktop::MoneyDemoOffer, accept),
    QM_REPLY_FIELD(desktop::MoneyDemoOffer, declinable), QM_REPLY_FIELD(desktop::MoneyDemoOffer, decline),
    QM_REPLY_FIELD(desktop::MoneyDemoOffer, fetching), QM_REPLY_FIELD(desktop::MoneyDemoOffer, prominent),
    QM_REPLY_FIELD(desktop::MoneyDemoOffer, question), QM_REPLY_FIELD(desktop::MoneyDemoOffer, reassurance));
template <>
inline constexpr auto describe<desktop::MoneyAskKept> = record<desktop::MoneyAskKept>(
    "MoneyAskKept", QM_REPLY_FIELD(desktop::MoneyAskKept, kept), QM_REPLY_FIELD(desktop::MoneyAskKept, why));
template <>
inline constexpr auto describe<desktop::MoneyCatchUpCard> = record<desktop::MoneyCatchUpCard>(
    "MoneyCatchUpCard", QM_REPLY_FIELD(desktop::MoneyCatchUpCard, release),
    QM_REPLY_FIELD(desktop::MoneyCatchUpCard, reports_only), QM_REPLY_FIELD(desktop::MoneyCatchUpCard, sentence));
template <>
inline constexpr auto describe<desktop::MoneyReportDoors> = record<desktop::MoneyReportDoors>(
    "MoneyReportDoors", QM_REPLY_FIELD(desktop::MoneyReportDoors, header),
    QM_REPLY_FIELD(desktop::MoneyReportDoors, rows), QM_REPLY_FIELD(desktop::MoneyReportDoors, text_columns));
template <>
inline constexpr auto describe<desktop::MoneyReportSection> = record<desktop::MoneyReportSection>(
    "MoneyReportSection", QM_REPLY_FIELD(desktop::MoneyReportSection, after).omit_if_none(),
    QM_REPLY_FIELD(desktop::MoneyReportSection, before),
    QM_REPLY_FIELD(desktop::MoneyReportSection, doors).omit_if_none(),
    QM_REPLY_FIELD(desktop::MoneyReportSection, heading));
template <>
inline constexpr auto describe<desktop::MoneyReportView> =
    record<desktop::MoneyReportView>("MoneyReportView", QM_REPLY_FIELD(desktop::MoneyReportView, sections),
                                     QM_REPLY_FIELD(desktop::MoneyReportView, title));
template <>
inline constexpr auto describe<desktop::MoneySourceRead> = record<desktop::MoneySourceRead>(
    "MoneySourceRead", QM_REPLY_FIELD(desktop::MoneySourceRead, count),
    QM_REPLY_FIELD(desktop::MoneySourceRead, source), QM_REPLY_FIELD(desktop::MoneySourceRead, window));
template <>
inline constexpr auto describe<desktop::MoneyShelfItem> = record<desktop::MoneyShelfItem>(
    "MoneyShelfItem", QM_REPLY_FIELD(desktop::MoneyShelfItem, slug), QM_REPLY_FIELD(desktop::MoneyShelfItem, words));
template <>
inline constexpr auto describe<desktop::MoneyShelfYear> = record<desktop::MoneyShelfYear>(
    "MoneyShelfYear", QM_REPLY_FIELD(desktop::MoneyShelfYear, items), QM_REPLY_FIELD(desktop::MoneyShelfYear, year),
    QM_REPLY_FIELD(desktop::MoneyShelfYear, year_written));
template <>
inline constexpr auto describe<desktop::MoneyJointView> = record<desktop::MoneyJointView>(
    "MoneyJointView", QM_REPLY_FIELD(desktop::MoneyJointView, period), QM_REPLY_FIELD(desktop::MoneyJointView, slug),
    QM_REPLY_FIELD(desktop::MoneyJointView, words));
template <>
inline constexpr auto describe<desktop::MoneyRecurring> = record<desktop::MoneyRecurring>(
    "MoneyRecurring", QM_REPLY_FIELD(desktop::MoneyRecurring, amount),
    QM_REPLY_FIELD(desktop::MoneyRecurring, commitment), QM_REPLY_FIELD(desktop::MoneyRecurring, decision),
    QM_REPLY_FIELD(desktop::MoneyRecurring, item), QM_REPLY_FIELD(desktop::MoneyRecurring, last_seen),
    QM_REPLY_FIELD(desktop::MoneyRecurring, verified));
template <>
inline constexpr auto describe<desktop::MoneyRowVerb> = record<desktop::MoneyRowVerb>(
    "MoneyRowVerb", QM_REPLY_FIELD(desktop::MoneyRowVerb, placeholder),
    QM_REPLY_FIELD(desktop::MoneyRowVerb, takes_words), QM_REPLY_FIELD(desktop::MoneyRowVerb, word));
template <>
inline constexpr auto describe<desktop::MoneyLineRow> = record<desktop::MoneyLineRow>(
    "MoneyLineRow", QM_REPLY_FIELD(desktop::MoneyLineRow, amount), QM_REPLY_FIELD(desktop::MoneyLineRow, line),
    QM_REPLY_FIELD(desktop::MoneyLineRow, source));
template <>
inline constexpr auto describe<desktop::MoneyRowLines> =
    record<desktop::MoneyRowLines>("MoneyRowLines", QM_REPLY_FIELD(desktop::MoneyRowLines, rows).omit_if_none(),
                                   QM_REPLY_FIELD(desktop::MoneyRowLines, text).omit_if_none());
template <>
inline constexpr auto describe<desktop::MoneyRowView> = record<desktop::MoneyRowView>(
    "MoneyRowView", QM_REPLY_FIELD(desktop::MoneyRowView, account), QM_REPLY_FIELD(desktop::MoneyRowView, amount),
    QM_REPLY_FIELD(desktop::MoneyRowView, bank_text), QM_REPLY_FIELD(desktop::MoneyRowView, certainty),
    QM_REPLY_FIELD(desktop::MoneyRowView, day), QM_REPLY_FIELD(desktop::MoneyRowView, evidence),
    QM_REPLY_FIELD(desktop::MoneyRowView, id), QM_REPLY_FIELD(desktop::MoneyRowView, lines),
    QM_REPLY_FIELD(desktop::MoneyRowView, name), QM_REPLY_FIELD(desktop::MoneyRowView, named_at),
    QM_REPLY_FIELD(desktop::MoneyRowView, named_at_key), QM_REPLY_FIELD(desktop::MoneyRowView, status).omit_if_none(),
    QM_REPLY_FIELD(desktop::MoneyRowView, unresolved), QM_REPLY_FIELD(desktop::MoneyRowView, verbs),
    QM_REPLY_FIELD(desktop::MoneyRowView, you_said));
template <>
inline constexpr auto describe<desktop::MoneyGroupView> = record<desktop::MoneyGroupView>(
    "MoneyGroupView", QM_REPLY_FIELD(desktop::MoneyGroupView, in_report),
    QM_REPLY_FIELD(desktop::MoneyGroupView, label), QM_REPLY_FIELD(desktop::MoneyGroupView, plus),
    QM_REPLY_FIELD(desktop::MoneyGroupView, rows), QM_REPLY_FIELD(desktop::MoneyGroupView, rows_word),
    QM_REPLY_FIELD(desktop::MoneyGroupView, total), QM_REPLY_FIELD(desktop::MoneyGroupView, unnamed));
template <>
inline constexpr auto describe<desktop::MoneyUnnamedView> = record<desktop::MoneyUnnamedView>(
    "MoneyUnnamedView", QM_REPLY_FIELD(desktop::MoneyUnnamedView, after),
    QM_REPLY_FIELD(desktop::MoneyUnnamedView, before), QM_REPLY_FIELD(desktop::MoneyUnnamedView, month),
    QM_REPLY_FIELD(desktop::MoneyUnnamedView, month_words), QM_REPLY_FIELD(desktop::MoneyUnnamedView, row));
template <>
inline constexpr auto describe<desktop::MoneyBillRowView> = record<desktop::MoneyBillRowView>(
    "MoneyBillRowView", QM_REPLY_FIELD(desktop::MoneyBillRowView, amount),
    QM_REPLY_FIELD(desktop::MoneyBillRowView, due), QM_REPLY_FIELD(desktop::MoneyBillRowView, file),
    QM_REPLY_FIELD(desktop::MoneyBillRowView, from), QM_REPLY_FIELD(desktop::MoneyBillRowView, name),
    QM_REPLY_FIELD(desktop::MoneyBillRowView, status), QM_REPLY_FIELD(desktop::MoneyBillRowView, warning));
template <>
inline constexpr auto describe<desktop::MoneyBillSection> = record<desktop::MoneyBillSection>(
    "MoneyBillSection", QM_REPLY_FIELD(desktop::MoneyBillSection, bills),
    QM_REPLY_FIELD(desktop::MoneyBillSection, slug), QM_REPLY_FIELD(desktop::MoneyBillSection, title));
template <>
inline constexpr auto describe<desktop::MoneyChartKinds> = record<desktop::MoneyChartKinds>(
    "MoneyChartKinds", QM_REPLY_FIELD(desktop::MoneyChartKinds, committed),
    QM_REPLY_FIELD(desktop::MoneyChartKinds, everyday), QM_REPLY_FIELD(desktop::MoneyChartKinds, one_off));
template <>
inline constexpr auto describe<desktop::MoneyChartMonth> = record<desktop::MoneyChartMonth>(
    "MoneyChartMonth", QM_REPLY_FIELD(desktop::MoneyChartMonth, certainty),
    QM_REPLY_FIELD(desktop::MoneyChartMonth, groups), QM_REPLY_FIELD(desktop::MoneyChartMonth, kinds));
template <>
inline constexpr auto describe<desktop::MoneyLedgerWorth> = record<desktop::MoneyLedgerWorth>(
    "MoneyLedgerWorth", QM_REPLY_FIELD(desktop::MoneyLedgerWorth, kept),
    QM_REPLY_FIELD(desktop::MoneyLedgerWorth, not_looked), QM_REPLY_FIELD(desktop::MoneyLedgerWorth, on_it),
    QM_REPLY_FIELD(desktop::MoneyLedgerWorth, saved));
template <>
inline constexpr auto describe<desktop::MoneyChart> = record<desktop::MoneyChart>(
    "MoneyChart", QM_REPLY_FIELD(desktop::MoneyChart, currency), QM_REPLY_FIELD(desktop::MoneyChart, groups),
    QM_REPLY_FIELD(desktop::MoneyChart, ledger).omit_if_none(), field(&desktop::MoneyChart::month_words, "monthWords"),
    QM_REPLY_FIELD(desktop::MoneyChart, months));
template <>
inline constexpr auto describe<desktop::MoneySpokenFor> =
    record<desktop::MoneySpokenFor>("MoneySpokenFor", QM_REPLY_FIELD(desktop::MoneySpokenFor, builtin),
                                    QM_REPLY_FIELD(desktop::MoneySpokenFor, months));
template <>
inline constexpr auto describe<desktop::MoneyResearchAsk> = record<desktop::MoneyResearchAsk>(
    "MoneyResearchAsk", QM_REPLY_FIELD(desktop::MoneyResearchAsk, account),
    QM_REPLY_FIELD(desktop::MoneyResearchAsk, holding), QM_REPLY_FIELD(desktop::MoneyResearchAsk, isin),
    QM_REPLY_FIELD(desktop::MoneyResearchAsk, key), QM_REPLY_FIELD(desktop::MoneyResearchAsk, kind),
    QM_REPLY_FIELD(desktop::MoneyResearchAsk, label));
template <>
inline constexpr auto describe<desktop::MoneyDebt> = record<desktop::MoneyDebt>(
    "MoneyDebt", QM_REPLY_FIELD(desktop::MoneyDebt, balance), QM_REPLY_FIELD(desktop::MoneyDebt, detail),
    QM_REPLY_FIELD(desktop::MoneyDebt, loan), QM_REPLY_FIELD(desktop::MoneyDebt, verb));
template <>
inline constexpr auto describe<desktop::MoneyPension> = record<desktop::MoneyPension>(
    "MoneyPension", QM_REPLY_FIELD(desktop::MoneyPension, line), QM_REPLY_FIELD(desktop::MoneyPension, name));
template <>
inline constexpr auto describe<desktop::MoneyCostLine> = record<desktop::MoneyCostLine>(
    "MoneyCostLine", QM_REPLY_FIELD(desktop::MoneyCostLine, estimate), QM_REPLY_FIELD(desktop::MoneyCostLine, fees),
    QM_REPLY_FIELD(desktop::MoneyCostLine, holding));
template <>
inline constexpr auto describe<desktop::MoneyCosts> = record<desktop::MoneyCosts>(
    "MoneyCosts", QM_REPLY_FIELD(desktop::MoneyCosts, estimate), QM_REPLY_FIELD(desktop::MoneyCosts, lines),
    QM_REPLY_FIELD(desktop::MoneyCosts, statement), QM_REPLY_FIELD(desktop::MoneyCosts, title));
template <>
inline constexpr auto describe<desktop::MoneyFund> =
    record<desktop::MoneyFund>("MoneyFund", QM_REPLY_FIELD(desktop::MoneyFund, name),
                               QM_REPLY_FIELD(desktop::MoneyFund, value), QM_REPLY_FIELD(desktop::MoneyFund, verb));
template <>
inline constexpr auto describe<desktop::MoneyAccount> = record<desktop::MoneyAccount>(
    "MoneyAccount", QM_REPLY_FIELD(desktop::MoneyAccount, account), QM_REPLY_FIELD(desktop::MoneyAccount, change),
    QM_REPLY_FIELD(desktop::MoneyAccount, funds), QM_REPLY_FIELD(desktop::MoneyAccount, value));
template <>
inline constexpr auto describe<desktop::MoneyResearchAnswer> = record<desktop::MoneyResearchAnswer>(
    "MoneyResearchAnswer", QM_REPLY_FIELD(desktop::MoneyResearchAnswer, asked),
    QM_REPLY_FIELD(desktop::MoneyResearchAnswer, body), QM_REPLY_FIELD(desktop::MoneyResearchAnswer, disclaimer),
    QM_REPLY_FIELD(desktop::MoneyResearchAnswer, source));
template <>
inline constexpr auto describe<desktop::MoneyHoldings> = record<desktop::MoneyHoldings>(
    "MoneyHoldings", QM_REPLY_FIELD(desktop::MoneyHoldings, accounts), QM_REPLY_FIELD(desktop::MoneyHoldings, across),
    QM_REPLY_FIELD(desktop::MoneyHoldings, asked_word), QM_REPLY_FIELD(desktop::MoneyHoldings, costs),
    QM_REPLY_FIELD(desktop::MoneyHoldings, debts), QM_REPLY_FIELD(desktop::MoneyHoldings, home_line),
    QM_REPLY_FIELD(desktop::MoneyHoldings, pensions), QM_REPLY_FIELD(desktop::MoneyHoldings, read),
    QM_REPLY_FIELD(desktop::MoneyHoldings, research), QM_REPLY_FIELD(desktop::MoneyHoldings, total));
template <>
inline constexpr auto describe<desktop::MoneyNumberStyle> = record<desktop::MoneyNumberStyle>(
    "MoneyNumberStyle", QM_REPLY_FIELD(desktop::MoneyNumberStyle, decimal),
    QM_REPLY_FIELD(desktop::MoneyNumberStyle, group), field(&desktop::MoneyNumberStyle::symbol_after, "symbolAfter"),
    field(&desktop::MoneyNumberStyle::symbol_spaced, "symbolSpaced"));
template <>
inline constexpr auto describe<desktop::MoneyDemoBanner> =
    record<desktop::MoneyDemoBanner>("MoneyDemoBanner", QM_REPLY_FIELD(desktop::MoneyDemoBanner, fixture_note),
                                     QM_REPLY_FIELD(desktop::MoneyDemoBanner, title));
template <>
inline constexpr auto describe<desktop::MoneyRowId> = record<desktop::MoneyRowId>(
    "MoneyRowId", QM_REPLY_FIELD(desktop::MoneyRowId, id), QM_REPLY_FIELD(desktop::MoneyRowId, unnamed));
template <>
inline constexpr auto describe<desktop::MoneyViewLink> = record<desktop::MoneyViewLink>(
    "MoneyViewLink", QM_REPLY_FIELD(desktop::MoneyViewLink, slug), QM_REPLY_FIELD(desktop::MoneyViewLink, title));
template <>
inline constexpr auto describe<desktop::MoneyAxisLink> = record<desktop::MoneyAxisLink>(
    "MoneyAxisLink", QM_REPLY_FIELD(desktop::MoneyAxisLink, name), QM_REPLY_FIELD(desktop::MoneyAxisLink, slug));
template <>
inline constexpr auto describe<desktop::MoneyBillsFolder> = record<desktop::MoneyBillsFolder>(
    "MoneyBillsFolder", QM_REPLY_FIELD(desktop::MoneyBillsFolder, bill_texts),
    QM_REPLY_FIELD(desktop::MoneyBillsFolder, bills), QM_REPLY_FIELD(desktop::MoneyBillsFolder, costs),
    QM_REPLY_FIELD(desktop::MoneyBillsFolder, debts), QM_REPLY_FIELD(desktop::MoneyBillsFolder, holdings),
    QM_REPLY_FIELD(desktop::MoneyBillsFolder, holdings_dates), QM_REPLY_FIELD(desktop::MoneyBillsFolder, research));
template <>
inline constexpr auto describe<desktop::MoneyHomeReply> = record<desktop::MoneyHomeReply>(
    "MoneyHomeReply", QM_REPLY_FIELD(desktop::MoneyHomeReply, accepted),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, activity), QM_REPLY_FIELD(desktop::MoneyHomeReply, also),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, asks_done), QM_REPLY_FIELD(desktop::MoneyHomeReply, axes),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, axis), QM_REPLY_FIELD(desktop::MoneyHomeReply, bill_sections),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, bills_folder), QM_REPLY_FIELD(desktop::MoneyHomeReply, button),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, catch_up), QM_REPLY_FIELD(desktop::MoneyHomeReply, catch_up_put_off),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, chart_context), QM_REPLY_FIELD(desktop::MoneyHomeReply, coverage),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, demo), QM_REPLY_FIELD(desktop::MoneyHomeReply, details_title),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, details_title_tpl), QM_REPLY_FIELD(desktop::MoneyHomeReply, due_soon),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, every_line), QM_REPLY_FIELD(desktop::MoneyHomeReply, first_day),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, groups), QM_REPLY_FIELD(desktop::MoneyHomeReply, has_rows),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, holdings), QM_REPLY_FIELD(desktop::MoneyHomeReply, ids),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, is_joint), QM_REPLY_FIELD(desktop::MoneyHomeReply, items),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, ledger_unreadable), QM_REPLY_FIELD(desktop::MoneyHomeReply, live_group),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, live_row), QM_REPLY_FIELD(desktop::MoneyHomeReply, named_line),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, number_style), QM_REPLY_FIELD(desktop::MoneyHomeReply, reachable),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, read), QM_REPLY_FIELD(desktop::MoneyHomeReply, recurring),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, report), QM_REPLY_FIELD(desktop::MoneyHomeReply, rows_period),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, running), QM_REPLY_FIELD(desktop::MoneyHomeReply, said),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, shelf), QM_REPLY_FIELD(desktop::MoneyHomeReply, show),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, shown_words), QM_REPLY_FIELD(desktop::MoneyHomeReply, spoken_for),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, starting), QM_REPLY_FIELD(desktop::MoneyHomeReply, together_tpl),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, total), QM_REPLY_FIELD(desktop::MoneyHomeReply, unnamed),
    QM_REPLY_FIELD(desktop::MoneyHomeReply, unnamed_card), QM_REPLY_FIELD(desktop::MoneyHomeReply, views));

}  // namespace qm::codec
