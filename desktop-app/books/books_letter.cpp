#include "desktop-app/books/books_letter.h"

#include <algorithm>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "base/civil_days.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/letter_drafts.h"
#include "decisions/text_rules.h"
#include "desktop-app/books/period_labels.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "desktop-app/screen_kit/ui_words.h"

namespace qm::desktop {

namespace {

using decisions::CorrespondenceEntry;

constexpr std::string_view kGroup = "fennick";

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r' || line.front() == '\n'))
    line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  return line;
}

std::optional<std::string> header_text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return decode_html_entities(base::trim(*value));
}

std::string words(const decisions::TextLocale& locale, std::string_view key,
                  const std::vector<decisions::Placeholder>& placeholders = {}) {
  return ui_text(kGroup, key, locale, placeholders);
}

// The day of a stamp as the language writes it ("3 March", "3. März").
std::optional<std::string> stamp_day_words(const std::optional<std::string>& stamp,
                                           const decisions::TextLocale& locale) {
  const auto secs = stamp ? parse_date_time_secs(*stamp) : std::nullopt;
  if (!secs) return std::nullopt;
  const std::int64_t days = *secs >= 0 ? *secs / 86400 : (*secs - 86399) / 86400;
  const base::CivilDay day = base::civil_from_days(days);
  return day_month_words({static_cast<std::int32_t>(day.year), day.month, day.day}, locale);
}

bool stage_sent_or_done(std::string_view status) {
  const std::string low = base::ascii_lower(status);
  return low == "sent" || low == "done";
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string out(text);
  if (out.find('&') == std::string::npos) return out;
  out = decisions::replace_all(std::move(out), "&lt;", "<");
  out = decisions::replace_all(std::move(out), "&gt;", ">");
  out = decisions::replace_all(std::move(out), "&quot;", "\"");
  out = decisions::replace_all(std::move(out), "&#39;", "'");
  return decisions::replace_all(std::move(out), "&amp;", "&");
}

LetterDraft read_letter_draft(std::string_view text) {
  LetterDraft draft;
  std::vector<std::string_view> lines = decisions::split_lines(text);
  std::size_t at = 0;
  if (!lines.empty() && trim_line(lines[0]) == "---") {
    for (std::size_t end = 1; end < lines.size(); ++end) {
      if (trim_line(lines[end]) != "---") continue;
      for (std::size_t i = 1; i < end; ++i) {
        if (!draft.to) draft.to = decisions::labelled_value(lines[i], "to");
        if (!draft.subject) draft.subject = decisions::labelled_value(lines[i], "subject");
      }
      at = end + 1;
      break;
    }
  }
  std::vector<std::string> body, notes;
  bool body_started = false;
  for (; at < lines.size(); ++at) {
    const std::string_view line = trim_line(lines[at]);
    // A header line is the letter's envelope, never its text: the first
    // value of each header counts (a front-matter "to" or "subject" wins).
    bool taken = false;
    for (auto [label, field] : {std::pair{"To", &draft.to}, std::pair{"Subject", &draft.subject},
                                std::pair{"Cc", &draft.cc}, std::pair{"From", &draft.from}}) {
      if (auto value = decisions::letter_field_value(line, label)) {
        if (!*field) *field = *value;
        taken = true;
        break;
      }
    }
    if (taken || line == "---" || line == "***") continue;
    if (!body_started && line.starts_with("# ")) continue;
    if (auto attached = decisions::letter_field_value(line, "Attachments")) {
      notes.push_back(*attached);
      continue;
    }
    if (!body_started && line.starts_with(">")) {
      const std::string_view quoted = base::trim(line.substr(1));
      if (!quoted.empty()) notes.emplace_back(quoted);
      continue;
    }
    if (!line.empty()) body_started = true;
    body.emplace_back(line);
  }
  draft.to = header_text(draft.to);
  draft.subject = header_text(draft.subject);
  draft.cc = header_text(draft.cc);
  draft.from = header_text(draft.from);
  draft.body = std::string(base::trim(decisions::join(body, "\n")));
  const std::string joined(base::trim(decisions::join(notes, "\n")));
  if (!joined.empty()) draft.notes = joined;
  return draft;
}

LetterFields letter_fields(const std::optional<LetterDraft>& draft, std::string_view books_name,
                           std::string_view period_label, const std::optional<std::string>& accountant) {
  LetterFields f;
  if (draft && draft->to) {
    f.recipient_line = draft->to;
  } else if (accountant && !base::trim(*accountant).empty()) {
    f.recipient_line = *accountant;
  }
  if (draft && draft->subject && !base::trim(*draft->subject).empty()) {
    f.subject = std::string(base::trim(*draft->subject));
  } else if (!books_name.empty()) {
    f.subject = std::string(books_name) + " \u2014 " + std::string(period_label);
  } else {
    f.subject = std::string(period_label);
  }
  f.greeting = decisions::salutation(accountant.value_or(""));
  f.sign_off = std::string(kSignOff);
  if (draft) f.notes = draft->notes;
  const bool written = draft && base::utf8_length(draft->body) >= 24;
  if (!written) {
    f.prose = ProseSkeleton{f.greeting, std::string(kSignOff)};
    return f;
  }
  f.letter_markdown = draft->body;
  const std::vector<std::string> paragraphs = decisions::letter_paragraphs(draft->body);
  std::vector<std::string> plain;
  for (const std::string& p : paragraphs) {
    std::string text = decode_html_entities(p);
    text = decisions::replace_all(std::move(text), "**", "");
    plain.push_back(decisions::replace_all(std::move(text), "__", ""));
  }
  f.letter_plain = decisions::join(plain, "\n\n");
  const auto marker = std::find(paragraphs.begin(), paragraphs.end(), "<!-- filling in -->");
  if (marker != paragraphs.end()) {
    f.prose = ProseFilling{std::vector<std::string>(marker + 1, paragraphs.end()),
                           std::vector<std::string>(paragraphs.begin(), marker)};
  } else {
    f.prose = ProseWritten{paragraphs};
  }
  return f;
}

Whereabouts letter_whereabouts(const std::vector<CorrespondenceEntry>& log, std::string_view run_status) {
  Whereabouts where;
  if (!stage_sent_or_done(run_status) && decisions::awaiting_reply(log)) {
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      if (!decisions::is_sent_entry(it->head)) continue;
      where.kind = Whereabouts::Kind::fennick_says_sent;
      where.line = decisions::entry_gist(it->body);
      where.at = it->when;
      return where;
    }
  }
  for (std::size_t i = log.size(); i-- > 0;) {
    if (decisions::entry_voice(log[i].head) != 1) continue;
    const std::string said = decisions::after_leading_quote(log[i].body);
    if (said != kSetUpRequest && said != kSendForMeRequest) continue;
    std::optional<std::string> agent_note;
    for (std::size_t j = log.size(); j-- > i + 1;) {
      if (decisions::entry_voice(log[j].head) != 0) continue;
      agent_note = decisions::entry_gist(log[j].body);
      break;
    }
    if (!agent_note) {
      where.kind = Whereabouts::Kind::asked;
      where.send_for_me = said == kSendForMeRequest;
      return where;
    }
    where.last_note = agent_note;
    break;
  }
  where.kind = Whereabouts::Kind::not_sent;
  return where;
}

SendBlock send_block(const std::optional<std::string>& recipient_word, std::size_t files_held,
                     const std::vector<CorrespondenceEntry>& log, std::string_view run_status,
                     const decisions::TextLocale& locale) {
  SendBlock b;
  b.heading = recipient_word ? words(locale, "send_heading", {{"recipient", *recipient_word}})
                             : words(locale, "send_heading_default");
  b.set_up_title = words(locale, "send_let_me_title");
  b.set_up_badge = words(locale, "send_let_me_badge");
  b.set_up_body = words(locale, "send_let_me_body");
  b.set_up_button = words(locale, "send_set_it_up");
  b.set_up_request = std::string(kSetUpRequest);
  b.send_for_me_button = words(locale, "send_for_me");
  b.send_for_me_request = std::string(kSendForMeRequest);
  b.send_for_me_note = words(locale, "send_for_me_note");
  b.by_hand_title = words(locale, "send_by_hand_title");
  b.by_hand_lead = words(locale, "send_by_hand_lead");
  const std::string count = std::to_string(files_held);
  b.steps = {
      {words(locale, "send_move_address_title"),
       words(locale, "send_move_address_body"),
       "address",
       {words(locale, "send_move_address_button")}},
      {words(locale, "send_move_subject_title"),
       words(locale, "send_move_subject_body"),
       "subject",
       {words(locale, "send_move_subject_button")}},
      {words(locale, "send_move_letter_title"),
       words(locale, "send_move_letter_body"),
       "letter",
       {words(locale, "send_move_letter_button"), words(locale, "send_move_letter_plain_button")}},
      {files_held == 0 ? words(locale, "send_move_files_none")
                       : decisions::plural_category(kGroup, "send_move_files", static_cast<std::int64_t>(files_held),
                                                    {{"count", count}}, locale),
       words(locale, "send_move_files_body", {{"count", count}}),
       "files",
       {words(locale, "send_move_files_button")}},
  };
  b.mail_note = words(locale, "send_mail_app_note");
  b.mail_button = words(locale, "send_mail_app_button");
  b.sent_label = words(locale, "send_sent_it");
  b.sent_pending_label = words(locale, "send_sent_it_pending");
  b.sent_note = words(locale, "send_sent_it_note");
  b.confirm_label = words(locale, "send_confirm_sent");
  const Whereabouts where = letter_whereabouts(log, run_status);
  switch (where.kind) {
    case Whereabouts::Kind::fennick_says_sent:
      b.whereabouts = WhereSaysSent{where.at, where.line};
      b.whereabouts_line = words(locale, "send_where_fennick_sent");
      break;
    case Whereabouts::Kind::asked:
      b.whereabouts = WhereAsked{where.send_for_me};
      b.whereabouts_line = words(locale, where.send_for_me ? "send_where_sending" : "send_where_setting_up");
      break;
    case Whereabouts::Kind::not_sent:
      b.whereabouts = WhereNotSent{where.last_note};
      b.whereabouts_line = where.last_note ? words(locale, "send_where_not_sent_note", {{"note", *where.last_note}})
                                           : words(locale, "send_where_not_sent");
      break;
  }
  return b;
}

json::Value plan_card_json(const decisions::PlanStepView& card) {
  std::string text;
  json::Writer writer(text);
  decisions::write_plan_step_view(writer, card);
  auto value = json::parse(text);
  return value ? std::move(*value) : json::Value::object();
}

std::optional<DeliveryReply> delivery_view(const std::vector<decisions::PlanStep>& plan, std::string_view run_status,
                                           const decisions::TextLocale& locale) {
  using decisions::StepKind;
  using decisions::StepState;
  if (plan.empty()) return std::nullopt;
  DeliveryReply out;
  bool all_done = true;
  std::optional<bool> first_email_files;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const decisions::PlanStep& step = plan[i];
    if (step.state != StepState::done) all_done = false;
    if (step.kind == StepKind::email) {
      out.has_email = true;
      if (!first_email_files) first_email_files = step.attachments;
      DeliveryLetter letter;
      if (step.state == StepState::draft || step.state == StepState::doing)
        letter.waiting = words(locale, "letter_waiting_step");
      out.items.emplace_back(std::move(letter));
    } else {
      DeliveryCard card;
      card.card = plan_card_json(*decisions::plan_step_view(plan, i, false, true, locale));
      if (step.state == StepState::ready)
        card.sent_card = plan_card_json(*decisions::plan_step_view(plan, i, true, true, locale));
      out.items.emplace_back(std::move(card));
      out.record.push_back(plan_card_json(*decisions::plan_step_view(plan, i, false, false, locale)));
    }
  }
  out.material = !out.has_email || !first_email_files.value_or(true);
  if (!out.has_email && all_done && !stage_sent_or_done(run_status)) {
    out.delivered = DeliveryDone{words(locale, "delivery_done_button"), words(locale, "delivery_done_line")};
  }
  return out;
}

namespace {

// Who wrote a line of the thread, in the person's words, and in which voice.
AfterThreadRow thread_row(const CorrespondenceEntry& e, const decisions::TextLocale& locale) {
  AfterThreadRow row;
  row.day = stamp_day_words(e.when, locale);
  row.line = decisions::entry_gist(e.body);
  const int voice = decisions::entry_voice(e.head);
  if (voice == 1) {
    row.attribution = words(locale, "after_by_you");
    row.voice = "user";
  } else if (voice == 2) {
    row.attribution = words(locale, decisions::is_reply_entry(e.head) ? "after_by_pasted_reply" : "after_by_sent");
    row.voice = "accountant";
  } else {
    row.attribution = base::ascii_lower(base::trim(e.head)) == "note" ? words(locale, "after_by_me") : e.head;
    row.voice = "agent";
  }
  return row;
}

}  // namespace

AfterReply letter_after_view(const std::vector<CorrespondenceEntry>& log, const AfterInput& in,
                             const decisions::TextLocale& locale) {
  const std::string short_label = short_period_label(in.period, locale);
  const CorrespondenceEntry* first_sent = nullptr;
  for (const auto& e : log)
    if (!first_sent && decisions::is_sent_entry(e.head)) first_sent = &e;
  std::optional<std::string> sent_time = first_sent && first_sent->when ? first_sent->when : std::nullopt;
  if (!sent_time && !in.updated_at.empty()) sent_time = in.updated_at;
  const auto sent_secs = sent_time ? parse_date_time_secs(*sent_time) : std::nullopt;
  const bool settled = sent_secs && in.now - *sent_secs >= 259200;

  AfterReply out;
  if (in.run_status == "sent" && decisions::awaiting_reply(log)) {
    const CorrespondenceEntry* last_sent = nullptr;
    for (auto it = log.rbegin(); it != log.rend() && !last_sent; ++it)
      if (decisions::is_sent_entry(it->head)) last_sent = &*it;
    const auto at = last_sent && last_sent->when ? parse_date_time_secs(*last_sent->when) : std::nullopt;
    if (at && in.now - *at >= 604800) {
      AfterFollowUp follow;
      const auto who = decisions::salutation_name(in.accountant);
      const std::vector<decisions::Placeholder> period = {{"period", short_label}};
      follow.title = who ? words(locale, "after_not_arrived", {{"name", *who}, period[0]})
                         : words(locale, "after_not_arrived_default", period);
      const std::int64_t days = (in.now - *at) / 86400;
      follow.body =
          decisions::plural_category(kGroup, "after_follow_body", days, {{"count", std::to_string(days)}}, locale);
      follow.ask = words(locale, "after_follow_ask");
      follow.have_it = words(locale, "after_follow_have_it");
      out.follow_up = std::move(follow);
    }
  }
  const std::int64_t missing = static_cast<std::int64_t>(in.missing);
  out.lead = in.missing == 0
                 ? words(locale, "after_lead_done", {{"period", short_label}})
                 : decisions::plural_category(kGroup, "after_lead_missing", missing,
                                              {{"period", short_label}, {"count", std::to_string(missing)}}, locale);
  const auto sent_day = stamp_day_words(sent_time, locale);
  out.sent_row = sent_day ? words(locale, "after_sent_row_on", {{"date", *sent_day}}) : words(locale, "after_sent_row");
  if (first_sent) {
    const std::string note = decisions::entry_gist(first_sent->body);
    if (!note.empty() && note != "Marked as sent.") out.how_it_went = note;
  }
  out.thread_heading = words(locale, "after_thread_heading");
  const std::size_t hidden = log.size() > 7 ? log.size() - 6 : 0;
  for (std::size_t i = hidden; i < log.size(); ++i) out.thread.push_back(thread_row(log[i], locale));
  out.thread_hidden = hidden;
  out.empty_line = words(locale, settled ? "send_thread_settled" : "send_thread_nothing_yet");
  out.empty_hint = words(locale, "send_thread_hint");
  if (in.sent_stage) {
    out.finished = AfterFinished{"Books closed \u2014 " + in.recipient_word + " satisfied",
                                 words(locale, "after_finished_body"), words(locale, "after_finished_button"),
                                 words(locale, "after_finished_title", {{"period", short_label}})};
  }
  return out;
}

}  // namespace qm::desktop
