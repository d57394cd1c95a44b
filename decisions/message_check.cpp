#include "decisions/message_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "base/text.h"

namespace qm::decisions {
namespace {

constexpr std::string_view kLanguages[] = {"ar", "cs", "da", "de", "en", "es", "et", "fi", "fr", "he", "id", "it",
                                           "ja", "ko", "nb", "nl", "pl", "pt", "ru", "sv", "tr", "uk", "vi", "zh"};
// Every language holds these groups.
constexpr std::string_view kSharedGroups[] = {"app",   "money",    "firstrun", "shell",
                                              "phone", "sessions", "map",      "fennick"};

// The regional documents: Swedish as written in one country, a few keys of
// the group `app` each.
struct Regional {
  std::string_view tag;
  std::string_view language;
  std::vector<std::string_view> keys;
};
const Regional kRegional[] = {
    {"sv-FI", "sv", {"setup_banks_neutral"}},
    {"sv-SE", "sv", {"pk_setup_answer_hint", "setup_banks_neutral"}},
};

constexpr std::string_view kPluralCategories[] = {"zero", "one", "two", "few", "many", "other"};

// Keys whose text depends on a count: stored as key_<category>.
struct Counted {
  std::string_view group;
  std::vector<std::string_view> keys;
};
const Counted kCounted[] = {
    {"app",
     {"life_failed_captions", "life_failed_transcriptions", "life_holds_other", "life_holds_photos",
      "life_holds_voice_memos"}},
    {"money",
     {"activity_waiting_answers", "every_line_rows", "ledger_actions", "payments_count", "period_rolling",
      "rows_count"}},
    {"firstrun", {"answer_got_it_seconds"}},
    {"shell",
     {"areas_waiting", "inbox_more_accessibility", "inbox_new_questions", "listen_more_waiting", "menu_items",
      "spoken_recordings_waiting", "menu_tooltip_open_questions", "menu_vault_open_questions",
      "verify_photos_in_icloud", "verify_photos_read_no_text", "verify_photos_read_text", "verify_photos_unreadable"}},
    {"phone", {"mac_asking", "new_questions", "receipt_footer_others", "transcribing_seconds", "vaults_hidden"}},
    {"sessions", {"age_days_ago", "step_hours_ago", "step_minutes_ago"}},
    {"map",
     {"cards_from_studio", "cards_from_studios", "cards_need_you", "n_pay", "row_answer", "head_moved_closer",
      "head_late", "head_yours", "tallyfern_count", "mv_more_not_named", "mv_problems"}},
    {"fennick",
     {"after_follow_body", "after_lead_missing", "every_line_statement", "every_line_transactions",
      "ledger_lines_label", "next_closes_in", "send_move_files", "send_ready_grey"}},
};

// Keys with a second form for a Windows PC (key + "_pc"), and the languages
// whose documents carry it: only where the plain text with "Mac" read as
// "PC" would read wrongly. "*" is every language.
struct PcForm {
  std::string_view group;
  std::vector<std::string_view> keys;
  std::vector<std::string_view> languages;
};
const PcForm kPcForms[] = {
    {"app", {"older_copy_still_running_body"}, {"*"}},
    {"app", {"life_none_people_body"}, {"cs", "et", "fi", "pl", "tr"}},
    {"fennick",
     {"send_mail_app_button", "send_mail_app_note", "send_move_files_body", "send_move_files_button"},
     {"en"}},
    {"firstrun",
     {"funding_local_model_prompt", "funding_local_model_unknown", "funding_sign_in_prompt",
      "funding_waiting_on_engine", "handover_browser_failed_caveat", "local_cost_note", "wish_local"},
     {"cs", "et", "fi", "nb", "pl", "sv", "tr"}},
    {"firstrun", {"handover_checking_mac"}, {"et", "fi", "nb", "sv", "tr"}},
    {"money", {"rail_still_working_text"}, {"fi", "id", "nb", "tr"}},
    {"money", {"share_intro"}, {"cs", "et", "fi", "nb", "pl", "sv", "tr"}},
    {"sessions",
     {"acceptance_body", "engine_cost_download", "engine_option_local_title", "engine_row_title_ollama_local",
      "engine_wishlist_floor_local"},
     {"cs", "et", "fi", "nb", "pl", "sv", "tr"}},
    {"sessions", {"acceptance_opening"}, {"cs", "et", "fi", "id", "nb", "pl", "tr"}},
    {"sessions", {"engine_reassure_local_kept"}, {"cs", "da", "et", "fi", "nb", "pl", "sv", "tr"}},
    {"shell", {"account_pk_signed_out_heading"}, {"fi", "nb", "pl", "sv", "tr"}},
    {"shell", {"verify_stage_looking"}, {"et", "fi", "nb", "sv", "tr"}},
    {"shell",
     {"report_diagnosis_offer", "report_follow_up_note", "report_follow_up_started", "verify_browser_port_taken",
      "verify_browser_signed_out", "verify_engine_cloud_model", "verify_engine_local_timeout"},
     {"cs", "et", "fi", "nb", "pl", "sv", "tr"}},
    {"shell", {"triage_needs_mac"}, {"et", "fi", "id", "nb", "pl", "tr"}},
    {"shell", {"verify_browser_foreign_chrome"}, {"cs", "et", "fi", "pl", "tr"}},
    {"shell", {"verify_engine_no_local_model"}, {"et", "fi", "nb", "pl", "sv", "tr"}},
    {"shell", {"verify_engine_first_run_pending"}, {"cs", "et", "fi", "nb", "pl", "sv", "tr"}},
};

// Texts a language writes as English does, on purpose: names, codes,
// separators and words the language shares with English ("Radar", "Start",
// "Questions"). Any other text equal to its English one is a translation
// still to write, and the check names it. "*" is every language.
struct SameAsEnglish {
  std::string_view group;
  std::vector<std::string_view> keys;
  std::vector<std::string_view> languages;
};
const SameAsEnglish kSameAsEnglish[] = {
    {"app", {"trail_telegram_name", "trail_whatsapp_name"}, {"*"}},
    {"shell", {"inbox_work_minutes"}, {"cs", "es", "et", "fi", "fr", "it", "nb", "nl", "pl", "pt", "sv"}},
    {"app", {"list_separator"}, {"cs", "da", "de", "es", "et", "fi", "fr", "he", "id", "it",
                                 "ko", "nb", "nl", "pl", "pt", "ru", "sv", "tr", "uk", "vi"}},
    {"app", {"life_film_file"}, {"cs", "da", "de", "et", "id", "it", "nb", "nl", "pl", "sv", "tr"}},
    {"app", {"life_n_videos", "life_videos"}, {"de"}},
    {"app", {"life_holds_photos_one", "life_holds_photos_other", "life_tile_photos", "trail_imessage_name"}, {"fr"}},
    {"app", {"life_n_items"}, {"nl"}},
    {"firstrun", {"settled_list_separator"}, {"cs", "da", "de", "es", "et", "fi", "fr", "he", "id", "it",
                                              "ko", "nb", "nl", "pl", "pt", "ru", "sv", "tr", "uk", "vi"}},
    {"firstrun", {"answer_stop"}, {"da", "nl"}},
    {"firstrun", {"screen_a_example_quoted"}, {"he", "id", "ko", "pt", "tr", "vi", "zh"}},
    {"map", {"view_radar"}, {"cs", "da", "de", "es", "et", "fr", "id", "it", "nb", "nl", "pl", "pt", "sv", "tr", "vi"}},
    {"map", {"tallyfern_role_investor"}, {"cs", "da", "de", "et", "id", "nb"}},
    {"map", {"tallyfern_role_partner"}, {"cs", "da", "de", "et", "it", "nb", "nl", "pl", "sv"}},
    {"map", {"tallyfern_role_tester"}, {"cs", "da", "de", "nb", "nl", "sv", "tr"}},
    {"map", {"flow"}, {"da"}},
    {"map", {"col_ring"}, {"da", "de", "et", "nb", "nl", "sv"}},
    {"map", {"tallyfern_view_stages"}, {"da", "de", "fr", "it", "nb", "sv"}},
    {"map", {"campaign_review_budget"}, {"da", "de", "fr", "it", "nl", "sv"}},
    {"map", {"log"}, {"da", "id"}},
    {"map", {"mv_problems_one"}, {"da", "nb", "pl", "sv"}},
    {"map", {"support_details"}, {"de", "nl"}},
    {"map",
     {"market_source", "mv_graph_pages", "sources", "tallyfern_role_customer", "tallyfern_roles_customer"},
     {"fr"}},
    {"map", {"bets_focus"}, {"it", "nl"}},
    {"map", {"mv_graph_rate_unit", "tallyfern_roles_partner", "tallyfern_roles_tester"}, {"nl"}},
    {"map", {"tallyfern_role_press", "tallyfern_roles_press"}, {"sv"}},
    {"money", {"research_source"}, {"cs", "da", "de", "es", "et", "fi", "fr", "he", "id", "it",
                                    "ko", "nb", "nl", "pl", "pt", "ru", "sv", "tr", "uk", "vi"}},
    {"money", {"holdings_pension"}, {"da", "et", "sv"}},
    {"money", {"source_mail"}, {"da", "it", "nl"}},
    {"money", {"details_title"}, {"de", "nl"}},
    {"money", {"holdings_total"}, {"es", "fr", "id", "pt"}},
    {"money", {"ledger_actions_one", "ledger_actions_other", "sets_noun"}, {"fr"}},
    {"money", {"report_screen_home"}, {"it"}},
    {"money", {"bill_status_later", "catch_up_later"}, {"nl"}},
    {"phone", {"send"}, {"da", "nb"}},
    {"phone", {"stop"}, {"da", "nl"}},
    {"phone", {"quoted_answer"}, {"he", "id", "ko", "pt", "tr", "vi", "zh"}},
    {"sessions", {"install_list_separator"}, {"cs", "da", "de", "es", "et", "fi", "fr", "he", "id", "it",
                                              "ko", "nb", "nl", "pl", "pt", "ru", "sv", "tr", "uk", "vi"}},
    {"sessions",
     {"view_ok"},
     {"cs", "da", "de", "es", "et", "fi", "fr", "id", "it", "ja", "nb", "nl", "pl", "pt", "ru", "sv", "uk", "vi"}},
    {"sessions", {"row_title_studio"}, {"cs", "de", "fi", "id", "it", "nb", "nl", "pl", "sv", "vi"}},
    {"sessions", {"start_action"}, {"da", "nb"}},
    {"sessions", {"open_in_terminal", "stalled_open"}, {"nl"}},
    {"shell",
     {"inbox_ok"},
     {"cs", "da", "de", "es", "et", "fi", "fr", "id", "it", "ja", "nb", "nl", "pl", "pt", "ru", "sv", "uk", "vi"}},
    {"shell", {"tab_start"}, {"cs", "da", "de", "nb", "nl", "pl", "sv"}},
    {"shell", {"review_tab_markdown"}, {"cs", "de", "sv"}},
    {"shell", {"menu_tooltip_offline", "menu_tooltip_offline_reason"}, {"cs", "id", "it", "nl", "pl", "pt"}},
    {"shell", {"listen_stop"}, {"da"}},
    {"shell", {"pane_header"}, {"da", "fr", "sv"}},
    {"shell", {"card_send"}, {"da", "nb"}},
    {"shell", {"signin_code"}, {"de", "fr", "nl"}},
    {"shell",
     {"sessions_title", "sheet_question", "spoken_actions", "tab_photos", "tab_questions", "week_cards_tab"},
     {"fr"}},
    {"shell", {"tab_films"}, {"fr", "nl"}},
    {"shell", {"review_tab_site"}, {"fr", "nl", "pt", "tr"}},
    {"shell", {"signin_email"}, {"id", "it", "vi"}},
    {"shell", {"start_folder"}, {"id", "pl"}},
    {"shell", {"report_screenshot_heading", "sidebar_home"}, {"it"}},
    {"shell", {"menu_account"}, {"it", "nl"}},
    {"shell",
     {"areas_sets", "command_help", "help_link_default", "menu_items_other", "menu_open_app", "week_tab"},
     {"nl"}},
    {"shell", {"menu_items_one"}, {"nl", "pt"}},
};

constexpr std::string_view kPcSuffix = "_pc";

template <class List>
bool holds(const List& list, std::string_view item) {
  return std::find(std::begin(list), std::end(list), item) != std::end(list);
}

std::vector<std::string_view> counted_keys(std::string_view group) {
  for (const Counted& c : kCounted) {
    if (c.group == group) return c.keys;
  }
  return {};
}

// The counted key whose plural form the key is ("menu_items" of
// "menu_items_few"), or nothing.
std::optional<std::string_view> plural_base(std::string_view group, std::string_view key) {
  for (std::string_view base : counted_keys(group)) {
    if (key.size() > base.size() + 1 && key.starts_with(base) && key[base.size()] == '_' &&
        holds(kPluralCategories, key.substr(base.size() + 1)))
      return base;
  }
  return std::nullopt;
}

// The languages that carry key + "_pc" in the group, or nothing when the
// key has no such form.
std::optional<std::vector<std::string_view>> pc_languages(std::string_view group, std::string_view key) {
  for (const PcForm& f : kPcForms) {
    if (f.group == group && holds(f.keys, key)) return f.languages;
  }
  return std::nullopt;
}

bool meant_as_english(std::string_view group, std::string_view key, std::string_view language) {
  return std::any_of(std::begin(kSameAsEnglish), std::end(kSameAsEnglish), [&](const SameAsEnglish& s) {
    return s.group == group && holds(s.keys, key) && (holds(s.languages, "*") || holds(s.languages, language));
  });
}

bool pc_allowed(std::string_view group, std::string_view key, std::string_view language) {
  const auto languages = pc_languages(group, key);
  return languages && (holds(*languages, "*") || holds(*languages, language));
}

// The names of the placeholders of a text: "{name}", the name made of
// letters, digits and "_". Other braces are text.
std::set<std::string> placeholders_of(std::string_view text) {
  std::set<std::string> out;
  for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const bool word = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (word) out.emplace(name);
  }
  return out;
}

std::string braces(const std::set<std::string>& names) {
  if (names.empty()) return "none";
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "{" : ", {") + n + "}";
  return out;
}

bool blank(std::string_view text) { return base::trim(text).empty(); }

using Texts = std::map<std::string, std::string>;

struct Checker {
  std::map<std::pair<std::string, std::string>, Texts> read;  // (tag, group) -> texts
  MessageCheckReport report;

  static std::string name(std::string_view tag, std::string_view group) {
    return "data/messages/" + std::string(tag) + "/" + std::string(group) + ".json";
  }
  void fault(std::string_view tag, std::string_view group, std::string_view key, std::string_view why) {
    report.faults.push_back(name(tag, group) + ": " + std::string(key) + ": " + std::string(why));
  }
  const Texts* find(std::string_view tag, std::string_view group) const {
    const auto it = read.find({std::string(tag), std::string(group)});
    return it == read.end() ? nullptr : &it->second;
  }

  // The English text a key of another language is measured against: the key
  // itself, or for a "_pc" form that English lacks its plain key.
  const std::string* english_text(const Texts& english, const std::string& key) const {
    if (const auto it = english.find(key); it != english.end()) return &it->second;
    if (key.ends_with(kPcSuffix)) {
      if (const auto it = english.find(key.substr(0, key.size() - kPcSuffix.size())); it != english.end())
        return &it->second;
    }
    return nullptr;
  }

  // What a key that is not expected is: a plural form of the wrong kind, a
  // "_pc" form the table does not give, or a key English does not have.
  std::string why_unexpected(std::string_view group, const std::string& key, std::string_view language) {
    if (const auto base = plural_base(group, key))
      return "the plural rule of " + std::string(language) + " never picks the form \"" + key.substr(base->size() + 1) +
             "\"";
    if (key.ends_with(kPcSuffix) && pc_languages(group, key.substr(0, key.size() - kPcSuffix.size())))
      return "this language does not carry the \"_pc\" form of the key";
    if (key.ends_with(kPcSuffix)) return "the key has no \"_pc\" form in the table";
    return "not a key of the English document";
  }

  void check_placeholders(std::string_view tag, std::string_view group, const Texts& texts, const Texts& english) {
    for (const auto& [key, text] : texts) {
      const std::string* reference = english_text(english, key);
      if (!reference) continue;
      const auto have = placeholders_of(text);
      const auto base = plural_base(group, key);
      if (base && !key.ends_with("_other")) {
        // A form for a small count may leave out "{count}" ("one item"), but
        // may use no name the caller does not pass.
        std::set<std::string> family;
        for (const auto& [k, t] : english) {
          if (plural_base(group, k) == base) family.merge(placeholders_of(t));
        }
        for (const auto& n : have) {
          if (!family.contains(n)) fault(tag, group, key, "the placeholder {" + n + "} is not one English passes");
        }
        continue;
      }
      const auto want = placeholders_of(*reference);
      if (have != want) fault(tag, group, key, "placeholders " + braces(have) + " where English has " + braces(want));
    }
  }

  void check_blank(std::string_view tag, std::string_view group, const Texts& texts) {
    for (const auto& [key, text] : texts) {
      if (blank(text)) fault(tag, group, key, "the text is empty");
    }
  }

  void check_translated(std::string_view language, std::string_view group, const Texts& texts, const Texts& english) {
    for (const auto& [key, text] : texts) {
      const auto it = english.find(key);
      if (it == english.end() || it->second != text || meant_as_english(group, key, language)) continue;
      fault(language, group, key,
            "the English text, not translated (a text meant to read as in English is listed in the check's "
            "table of such texts)");
    }
  }

  void check_english() {
    for (std::string_view group : kSharedGroups) {
      if (!find("en", group)) fault("en", group, "(document)", "missing");
    }
    for (const auto& [id, texts] : read) {
      if (id.first != "en") continue;
      const std::string& group = id.second;
      for (const auto& [key, text] : texts) {
        if (key.ends_with(kPcSuffix)) {
          const std::string plain = key.substr(0, key.size() - kPcSuffix.size());
          if (!pc_allowed(group, plain, "en"))
            fault("en", group, key, why_unexpected(group, key, "en"));
          else if (!texts.contains(plain))
            fault("en", group, key, "a \"_pc\" form without its plain key");
        }
      }
      for (std::string_view base : counted_keys(group)) {
        for (std::string_view form : {"one", "other"}) {
          const std::string key = std::string(base) + "_" + std::string(form);
          if (!texts.contains(key)) fault("en", group, key, "missing (a counted text holds \"_one\" and \"_other\")");
        }
      }
      for (std::string_view base : counted_keys(group)) {
        if (texts.contains(std::string(base)))
          fault("en", group, base, "a counted key is stored with its plural forms only");
      }
      for (const PcForm& f : kPcForms) {
        if (f.group != group || !(holds(f.languages, "*") || holds(f.languages, "en"))) continue;
        for (std::string_view key : f.keys) {
          const std::string pc = std::string(key) + std::string(kPcSuffix);
          if (!texts.contains(pc)) fault("en", group, pc, "missing");
        }
      }
      check_blank("en", group, texts);
    }
  }

  void check_language(std::string_view language, bool required) {
    size_t missing_documents = 0, missing_keys = 0;
    for (std::string_view group : kSharedGroups) {
      const Texts* english = find("en", group);
      if (!english) continue;
      const Texts* texts = find(language, group);
      if (!texts) {
        if (required) fault(language, group, "(document)", "missing");
        ++missing_documents;
        continue;
      }
      const auto expected = expected_message_keys(group, *english, language);
      for (const auto& key : expected) {
        if (texts->contains(key)) continue;
        if (required) fault(language, group, key, "missing");
        ++missing_keys;
      }
      for (const auto& [key, text] : *texts) {
        if (!holds(expected, key)) fault(language, group, key, why_unexpected(group, key, language));
      }
      check_placeholders(language, group, *texts, *english);
      check_blank(language, group, *texts);
      check_translated(language, group, *texts, *english);
    }
    if (!required) {
      if (missing_documents == std::size(kSharedGroups)) {
        report.pending.push_back(std::string(language) + ": no documents yet");
      } else if (missing_documents + missing_keys > 0) {
        report.pending.push_back(std::string(language) + ": " + std::to_string(missing_documents) + " documents and " +
                                 std::to_string(missing_keys) + " keys still to write");
      } else {
        report.pending.push_back(std::string(language) +
                                 ": complete, not yet required (add it to data/messages/languages.txt)");
      }
    }
  }

  void check_regional(const Regional& r, bool required) {
    const Texts* texts = find(r.tag, "app");
    const Texts* english = find("en", "app");
    if (!texts) {
      if (required)
        fault(r.tag, "app", "(document)", "missing");
      else
        report.pending.push_back(std::string(r.tag) + ": no document yet");
      return;
    }
    for (std::string_view key : r.keys) {
      if (!texts->contains(std::string(key)) && required) fault(r.tag, "app", key, "missing");
    }
    for (const auto& [key, text] : *texts) {
      if (holds(r.keys, key)) continue;
      std::string keys;
      for (std::string_view k : r.keys) keys += (keys.empty() ? "" : ", ") + std::string(k);
      fault(r.tag, "app", key, "a regional document holds only " + keys);
    }
    if (english) check_placeholders(r.tag, "app", *texts, *english);
    check_blank(r.tag, "app", *texts);
  }
};

}  // namespace

std::vector<std::string> expected_message_keys(std::string_view group, const Texts& english,
                                               std::string_view language) {
  std::vector<std::string> out;
  const auto counted = counted_keys(group);
  for (const auto& [key, text] : english) {
    if (key.ends_with(kPcSuffix)) continue;
    if (plural_base(group, key)) continue;
    out.push_back(key);
    if (pc_allowed(group, key, language)) out.push_back(key + std::string(kPcSuffix));
  }
  for (std::string_view base : counted) {
    for (std::string_view form : stored_plural_forms(language))
      out.push_back(std::string(base) + "_" + std::string(form));
  }
  return out;
}

std::span<const std::string_view> table_languages() { return kLanguages; }

std::vector<std::string_view> stored_plural_forms(std::string_view language) {
  if (holds(std::vector<std::string_view>{"ja", "ko", "zh", "vi", "id"}, language)) return {"other"};
  if (language == "ar") return {"zero", "one", "two", "few", "many", "other"};
  if (language == "ru" || language == "uk" || language == "pl") return {"one", "few", "many", "other"};
  if (language == "cs") return {"one", "few", "other"};
  if (language == "he") return {"one", "two", "other"};
  return {"one", "other"};
}

std::vector<std::string> read_language_list(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = base::trim(line);
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

MessageCheckReport check_message_documents(std::span<const TextDocument> documents,
                                           const std::vector<std::string>& required_languages) {
  Checker c;
  for (const TextDocument& d : documents) {
    const bool shared = holds(kLanguages, d.locale) && holds(kSharedGroups, d.group);
    const bool regional = d.group == "app" && std::any_of(std::begin(kRegional), std::end(kRegional),
                                                          [&](const Regional& r) { return r.tag == d.locale; });
    if (!shared && !regional) {
      c.fault(d.locale, d.group, "(document)", "not a document of the table");
      continue;
    }
    auto texts = read_text_document(d.locale, d.group, d.json);
    if (!texts) {
      c.report.faults.push_back(texts.error().message());
      continue;
    }
    if (!c.read.emplace(std::pair{std::string(d.locale), std::string(d.group)}, std::move(*texts)).second)
      c.fault(d.locale, d.group, "(document)", "given twice");
  }
  for (const auto& language : required_languages) {
    if (!holds(kLanguages, language))
      c.report.faults.push_back("data/messages/languages.txt: " + language + " is not a language of the table");
  }
  c.check_english();
  for (std::string_view language : kLanguages) {
    if (language == "en") continue;
    c.check_language(language, holds(required_languages, language));
  }
  for (const Regional& r : kRegional) c.check_regional(r, holds(required_languages, r.language));
  return c.report;
}

}  // namespace qm::decisions
