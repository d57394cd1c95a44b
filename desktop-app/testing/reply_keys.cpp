// Prints the declarations of the reply records the page's scripts read
// (desktop-app/ui/types/replies.d.ts), from the records' descriptors: for
// each record (by its descriptor's name) an interface of its keys, each with
// the record its value holds (a record, a list or map of them), or any for a
// plain value. A variant's interface has the keys of all its alternatives
// (and its tag), and each alternative is a record of its own. The page's
// functions name the record they hold in JSDoc, and tsc checks their reads.
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "desktop-app/app/app_replies.h"
#include "desktop-app/areas/areas_replies.h"
#include "desktop-app/books/books_replies.h"
#include "desktop-app/books/books_view.h"
#include "desktop-app/books/period_opening.h"
#include "desktop-app/daemon_link/daemon_link_replies.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/daemon_screen/daemon_screen_replies.h"
#include "desktop-app/inbox/inbox_replies.h"
#include "desktop-app/inbox/page_drafts.h"
#include "desktop-app/maps/map_replies.h"
#include "core/models/account_replies.h"
#include "core/models/film_set.h"
#include "core/models/life_replies.h"
#include "core/models/setup_replies.h"
#include "desktop-app/account/account_replies.h"
#include "desktop-app/life/life_replies.h"
#include "desktop-app/money/money_replies.h"
#include "desktop-app/review/review_replies.h"
#include "desktop-app/screen_kit/screen_records.h"
#include "desktop-app/sessions/sessions_replies.h"
#include "desktop-app/setup/setup_replies.h"
#include "desktop-app/spoken/spoken_replies.h"

namespace {

using namespace qm;

// key -> the record its value holds ("" for a plain value).
using Fields = std::map<std::string, std::string>;
std::map<std::string, Fields> records;

template <class T>
struct Inner {
  using type = T;
  static constexpr std::string_view mark = "";
};
template <class T>
struct Inner<std::optional<T>> : Inner<T> {};
template <class T>
struct Inner<std::vector<T>> {
  using type = T;
  static constexpr std::string_view mark = "[]";
};
template <class T>
struct Inner<std::map<std::string, T>> {
  using type = T;
  static constexpr std::string_view mark = "{}";
};

template <class T>
std::string add();

// The record a member's value holds, added to the list; "" for none.
template <class M>
std::string held_by() {
  using T = typename Inner<M>::type;
  if constexpr (codec::DescribedRecord<T> || (codec::DescribedEnum<T> && !std::is_enum_v<T>)) {
    return add<T>() + std::string(Inner<M>::mark);
  } else {
    return "";
  }
}

template <class T>
void add_extra(Fields& out);

template <class T>
void add_fields(Fields& out) {
  codec::apply_items(
      [&](const auto&... f) {
        (
            [&] {
              using F = std::remove_cvref_t<decltype(f)>;
              // A flattened member's keys are the record's own.
              if constexpr (F::flat) {
                add_fields<typename F::member_type>(out);
                add_extra<typename F::member_type>(out);
              } else {
                out[std::string(f.key)] = held_by<typename F::member_type>();
              }
            }(),
            ...);
      },
      codec::describe<T>.fields);
}

// A record that keeps the keys its fields do not name (the daemon's, as
// they came) lists "*" among its keys; one that reads another record's
// fields from them lists that record's keys.
template <class Extra>
struct extra_of : std::false_type {};
template <class T, class M>
struct extra_of<codec::Capture<T, M>> : std::true_type {};
template <class T, class M>
struct extra_of<codec::Flatten<T, M>> : std::false_type {
  using flat = M;
};

template <class T>
void add_extra(Fields& out) {
  using Extra = typename std::remove_cvref_t<decltype(codec::describe<T>)>::extra_type;
  if constexpr (extra_of<Extra>::value) {
    out["*"] = "";
  } else if constexpr (requires { typename extra_of<Extra>::flat; }) {
    add_fields<typename extra_of<Extra>::flat>(out);
    add_extra<typename extra_of<Extra>::flat>(out);
  }
}

template <class T>
std::string add() {
  if constexpr (codec::DescribedRecord<T>) {
    const std::string name(codec::describe<T>.name);
    if (!records.contains(name)) {
      records[name];
      Fields fields;
      add_fields<T>(fields);
      add_extra<T>(fields);
      records[name] = std::move(fields);
    }
    return name;
  } else {
    constexpr auto& d = codec::describe_enum<T>;
    const std::string name(d.name);
    if (!records.contains(name)) {
      records[name];
      Fields fields;
      if (d.tagging == codec::Tagging::internal) fields[std::string(d.tag)] = "";
      // One named lambda folded over the alternatives: clang 16 crashes on a
      // lambda written inside the fold.
      const auto add_alternative = [&]<class Alt>(const Alt&) {
        using A = typename Alt::type;
        if constexpr (codec::DescribedRecord<A>) {
          add<A>();
          add_fields<A>(fields);
          add_extra<A>(fields);
        }
      };
      codec::apply_items([&](const auto&... alt) { (add_alternative(alt), ...); }, d.alternatives);
      records[name] = std::move(fields);
    }
    return name;
  }
}

// The growth maps, the books and the money screens.
void add_maps_books_and_money() {
  add<desktop::MapViewReply>();
  add<desktop::MapViewNoMaps>();
  add<desktop::MapPartyReply>();
  add<desktop::MapHomeReply>();
  add<desktop::BooksView>();
  add<desktop::LedgerReply>();
  add<desktop::MaterialReviewReply>();
  add<desktop::SteerReply>();
  add<desktop::PeriodRailReply>();
  add<desktop::BooksScopesReply>();
  add<desktop::StepperReply>();
  add<desktop::RunLivenessReply>();
  // The money screens (the home holds its chart, holdings and bills).
  add<desktop::MoneyHomeReply>();
  add<desktop::MoneySetsReply>();
  add<desktop::MoneySelectedReply>();
  add<desktop::MoneyItemReply>();
  add<desktop::MoneyViewReply>();
  add<desktop::MoneyBillReply>();
  add<desktop::MoneyDemoOffer>();
  add<desktop::MoneyAskKept>();
  add<desktop::MoneySpokenFor>();
}

// The inbox, the review window, the sessions and areas screens, the daemon screen.
void add_inbox_review_and_sessions() {
  // The question inbox.
  add<desktop::InboxCard>();
  add<desktop::WrittenAnswer>();
  add<desktop::AnswerReply>();
  add<desktop::AnswerOutcomeReply>();
  add<desktop::PageDrafts>();
  add<desktop::SendBackAnswer>();
  add<desktop::QuestionsScreenReply>();
  add<qm::decisions::desk::QuestionCard>();
  // The review window and the app's own commands.
  add<desktop::ReviewPage>();
  add<desktop::ReviewMediaItem>();
  add<desktop::AcceptanceReply>();
  add<desktop::InboxLayoutReply>();
  add<desktop::PaneLinkReply>();
  // The sessions screen.
  add<desktop::SessionsOverviewReply>();
  add<desktop::RunningSessions>();
  add<desktop::RoundPermissionsReply>();
  add<desktop::RoundPermissionRemoveAnswer>();
  // The areas' tick list.
  add<desktop::Checklist>();
  // The daemon screen (its readers are the spoken and first-run scripts').
  add<desktop::VoiceModelView>();
  add<desktop::ProcessingScreenReply>();
  add<desktop::DaemonStateLine>();
}

// The first screens and the account.
void add_first_screens() {
  // The first screens and the account.
  add<desktop::SetupScreenReply>();
  add<desktop::FirstRunBrief>();
  add<desktop::ShellWordsReply>();
  add<desktop::LocaleStepReply>();
  add<desktop::LocaleChoiceReply>();
  add<desktop::CheckVerdictReply>();
  add<desktop::EngineStepReply>();
  add<desktop::EngineChangeSheet>();
  add<desktop::EngineChangeVerdict>();
  add<desktop::ConsentBannerReply>();
  add<desktop::ClipWaitReply>();
  add<desktop::RelativeAgeReply>();
  add<desktop::VoiceStallReply>();
  add<desktop::ReportLineReply>();
  add<desktop::DemoOfferReply>();
  add<desktop::EngineGateReply>();
  add<desktop::SubmittedClipReply>();
  add<desktop::AttachedFileReply>();
  add<desktop::AgentAccountCard>();
  add<desktop::SessionsPageReply>();
  add<models::AgentEnginesReply>();
  add<models::SignOutReply>();
  add<desktop::ClipTranscriptReply>();
  add<desktop::AccountScreenReply>();
  add<desktop::ReportSheetReply>();
  add<desktop::ReportPreviewReply>();
  add<desktop::ReportScreenshotReply>();
  add<desktop::ReportSentReply>();
}

// The life and spoken screens.
void add_life_and_spoken() {
  // The life and spoken screens.
  add<desktop::LifeHomeAnswer>();
  add<desktop::LifeHomeCopy>();
  add<desktop::ReadingReply>();
  add<desktop::WhatItReadsReply>();
  add<desktop::KnowledgeAnswer>();
  add<desktop::StoryListReply>();
  add<desktop::StoryMonthReply>();
  add<desktop::LifeYearsReply>();
  add<desktop::LifeYearReply>();
  add<desktop::EraPickerReply>();
  add<desktop::TimelineScreenReply>();
  add<desktop::TimelineRowsAnswer>();
  add<desktop::YearStripReply>();
  add<desktop::YearAppliesReply>();
  add<desktop::HistoryReply>();
  add<desktop::HistoryWords>();
  add<desktop::OpenRequestsReply>();
  add<desktop::TonewellShellReply>();
  add<desktop::TonewellFirstRunWords>();
  add<desktop::LifeShellReply>();
  add<desktop::LifeShellWords>();
  add<desktop::InPlayReply>();
  add<desktop::LifeBookReply>();
  add<desktop::ListenWordsReply>();
  add<desktop::ListenCurrentReply>();
  add<desktop::MicrophoneReport>();
  add<desktop::PageFilms>();
  add<desktop::FilmsSettingReply>();
  add<desktop::TrailsScreenReply>();
  add<desktop::MediaFoldersReply>();
  add<desktop::LifeMapReply>();
}

// The replies made from the daemon's records.
void add_daemon_records() {
  // The replies that add the desktop's fields to the daemon's objects (the
  // daemon's own keys are kept beside them, not listed here).
  add<desktop::GpuScreenAnswer>();
  add<desktop::GpuQueuedJob>();
  add<desktop::GpuRecentJob>();
  add<desktop::MovedOutRow>();
  add<desktop::ObsidianScreenReply>();
  add<desktop::AreasScreenAnswer>();
  add<desktop::AreaCardReply>();
  add<desktop::AreaHandOverReply>();
  // The rows that answered JSON made from a record: the first run's facts,
  // the close notice, the identities, and the daemon's records some rows
  // hand on as they are.
  add<desktop::FirstRunFacts>();
  add<desktop::CloseNotice>();
  add<desktop::IdentitiesView>();
  add<models::DemoProvisionReply>();
  add<models::AgentEngineReply>();
  add<models::LifePiecesView>();
  add<models::OnThisDayView>();
  add<models::LifeEvents>();
  add<models::LifeMapPerson>();
  add<models::PiecesBackView>();
  add<models::TrailSaved>();
  add<models::TrailRemoved>();
  add<models::TrailSyncScheduled>();
  add<models::TrailToggled>();
  add<models::FilmSet>();
  add<models::ClueSaved>();
  // The daemon screen's and the daemon link's own replies.
  add<desktop::DaemonBanner>();
  add<desktop::GeneralSettings>();
  add<desktop::OllamaPullStatus>();
  add<desktop::ProcessingPostAnswer>();
  add<models::BrowserProgressReply>();
}

// A key as a property name of the declarations: quoted unless it is a name.
std::string property(const std::string& key) {
  const bool plain =
      !key.empty() && !(key[0] >= '0' && key[0] <= '9') &&
      key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$") == std::string::npos;
  return plain ? key : json::to_text(json::Value(key));
}

// What a key holds, as a type of the declarations: a record, a list or map
// of them, or any plain value.
std::string held_type(const std::string& held) {
  if (held.empty()) return "any";
  if (held.ends_with("{}")) return "{ [key: string]: " + held.substr(0, held.size() - 2) + " }";
  return held;
}

// The records as the page's declarations: one interface a record, every key
// optional (a reply may leave one out). A record that keeps the daemon's own
// keys ("*") gets no index of them: the keys of those the page reads are
// declared by hand (types/handed_on.d.ts), so that any other still fails.
std::string declarations() {
  std::string out =
      "// The page's reply records, written by qm_reply_keys (desktop-app/testing/reply_keys.cpp)\n"
      "// from the records' descriptors; not edited by hand:\n"
      "//   QM_WRITE_REPLY_TYPES=1 ctest -R desktop_page_reply_types_written\n"
      "// writes it anew. A page function that holds a reply names its record in\n"
      "// JSDoc (`/** @param {MapHomeReply} r */`), and tsc checks every key it reads.\n";
  for (const auto& [name, fields] : records) {
    out += "\ninterface " + name + " {\n";
    for (const auto& [key, held] : fields) {
      if (key == "*") continue;
      out += "  " + property(key) + "?: " + held_type(held) + ";\n";
    }
    out += "}\n";
  }
  return out;
}

}  // namespace

// Prints the declarations of every reply record the page's scripts read.
int main() {
  add_maps_books_and_money();
  add_inbox_review_and_sessions();
  add_first_screens();
  add_life_and_spoken();
  add_daemon_records();
  std::fputs(declarations().c_str(), stdout);
  return 0;
}
