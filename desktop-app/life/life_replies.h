// The replies of the life screens as records: the home and its counts, what
// the archive still reads, the story month by month, the years, the era
// picker. The codec writes them; the page reads these keys and no others.
// Fields are declared in the byte order of their keys, the order the page
// has always received them in; a field that is absent in some replies (not
// null) is marked to be left out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/codec.h"
#include "codec/describe.h"
#include "codec/json_value.h"
#include "core/models/life_records.h"
#include "core/models/life_replies.h"
#include "core/models/life_story.h"
#include "desktop-app/screen_kit/reply_record.h"
#include "platform/error.h"

namespace qm::desktop {

// ---- The home ----

struct HomeKindCounts {
  std::int64_t photos = 0, time_entries = 0, total = 0, videos = 0, voice_memos = 0;
};
struct HomeYearCounts {
  HomeKindCounts counts;  // in place
  std::int64_t year = 0;
};
struct HomeTile {
  std::optional<std::string> hint;  // left out but on the people and places of one year
  std::int64_t value = 0;
};
struct HomeAttention {
  std::string label, subtitle;
};
struct HomeRecent {
  HomeKindCounts day;
  std::optional<std::int64_t> latest_captured;
  HomeKindCounts month, week;
};
struct LifeHomeReply {
  std::vector<HomeAttention> attention;
  std::string heading, index;
  std::int64_t now = 0;
  HomeRecent recent;
  std::vector<HomeTile> tiles;
  std::optional<std::int64_t> year;
  std::vector<HomeYearCounts> years;
};
// Nothing indexed yet: {"index":"missing"}.
struct LifeHomeMissing {
  std::string index;
};
using LifeHomeAnswer = std::variant<LifeHomeMissing, LifeHomeReply>;

struct HomeWaiting {
  std::string action, body, title;
};
struct LifeHomeCopy {
  std::string all_time_hint, attention_link, attention_title, blurb, in_play_link, in_play_title, intro_blurb,
      intro_title, last_captured, questions_empty;
  std::int64_t questions_max_visible = 0;
  std::string questions_title, recent_title;
  std::vector<std::string> recent_windows;
  std::string show_all_years;
  std::vector<std::string> steps, tiles;
  std::string title;
  HomeWaiting waiting_down, waiting_up;
};

// ---- What the archive reads ----

struct ReadingReply {
  std::vector<std::string> parts;
  std::optional<std::string> title;  // left out while nothing is indexed
};
struct ReadSource {
  std::optional<std::int64_t> first, last;
  std::string name;
  std::int64_t photos = 0, photos_described = 0, videos = 0, voice_memos = 0, voice_memos_transcribed = 0;
};
struct WhatItReadsReply {
  std::optional<std::string> body;  // left out while nothing is indexed
  std::vector<ReadSource> sources;
  std::string title;
};

// ---- The story month by month ----

struct StoryMonthItem {
  std::string name, period;
  std::optional<std::string> title;
  bool written = false;
};
struct StoryListReply {
  std::string first_month;
  bool index = false;
  std::vector<StoryMonthItem> months;
  std::optional<std::string> opening;
};
struct StoryMonthReply {
  std::optional<std::string> body;
  bool edited = false;
  std::optional<std::string> holds;
  std::string name;
  std::optional<std::string> people_line;
  std::string period;
  std::optional<std::string> text, title;
  bool written = false;
};

// ---- The years ----

struct YearMonthItem {
  models::LifeNoteSummary month;  // in place
  std::string name;
};
struct YearItem {
  models::LifeNoteSummary year;  // in place
  std::vector<YearMonthItem> months;
};
struct LifeYearsReply {
  std::vector<YearItem> years;
};
struct LifeYearReply {
  bool edited = false;
  std::string path, period, text;
  std::optional<std::string> title;
};

// ---- The era picker ----

struct EraItem {
  models::EraCandidate era;  // in place
  std::string meta, years;
};
struct EraPickerCopy {
  std::string body, cancel, empty_body, empty_title, go, loading, title;
};
struct EraPickerReply {
  EraPickerCopy copy;
  std::vector<EraItem> eras;
};

// ---- Knowledge ----

struct KnowledgeSegment {
  std::string key, label, prompt;
};
struct KnowledgeCopy {
  std::vector<KnowledgeSegment> segments;
  std::string strongest_pairs, title;
};
struct KnowledgeEmpty {
  std::string body, title;
};
struct KnowledgeBanner {
  std::string body, clear, title;
};
// A row of each segment: a pair of the network, a place or a person of one
// year, a person, group or place with its detail, a camera with its owner.
struct KnowledgePair {
  std::string a, b, count;
};
struct KnowledgePlain {
  std::string count, name, slug;
};
struct KnowledgeDetailed {
  std::string count;
  std::optional<std::string> detail;
  std::string name, slug;
};
struct KnowledgeDevice {
  std::string count;
  std::optional<std::string> detail;
  std::string name;
  std::optional<std::string> owner;
  std::string slug;
};
using KnowledgeRow = std::variant<KnowledgePair, KnowledgePlain, KnowledgeDetailed, KnowledgeDevice>;
struct KnowledgeReply {
  KnowledgeCopy copy;
  std::optional<KnowledgeEmpty> empty;
  std::string index;
  std::vector<KnowledgeRow> rows;
  std::string segment;
  std::optional<KnowledgeBanner> year_banner;
};
// Nothing indexed yet: the copy and {"index":"missing"}.
struct KnowledgeMissing {
  KnowledgeCopy copy;
  std::string index;
};
using KnowledgeAnswer = std::variant<KnowledgeMissing, KnowledgeReply>;

// ---- The shell and what is in play ----

struct ShellNavEntry {
  std::string target, title;
};
struct LifeShellReply {
  std::string app_name;
  json::Value behind;  // null: nothing behind
  std::string default_;
  std::vector<json::Value> foot;
  std::vector<ShellNavEntry> items;
  std::vector<json::Value> off_rail;
  std::string what_it_reads;
};
struct LifeShellWords {
  std::string account_title, piece_talk_placeholder, piece_talk_sent, story_talk_placeholder, story_talk_sent,
      what_it_reads, what_it_reads_body, what_it_reads_open;
};
struct InPlayRow {
  std::string item_type, name;
  std::optional<std::string> percent, seconds;
  std::string stage;
};
struct InPlayReply {
  std::uint64_t count = 0;
  std::optional<std::string> more;
  std::vector<InPlayRow> rows;
};

// ---- The life book ----

struct BookRound {
  std::string label, name;
};
struct BookFile {
  std::string body, path, source_line;
  bool stale = false;
};
struct BookSection {
  std::string cadence;
  bool chapters = false;
  std::optional<BookFile> file;
  std::string key, run_label;
  std::optional<BookRound> running;
  std::string title;
};
struct BookBanner {
  std::string body, title;
};
struct BookCard {
  std::string body, hint, run, title;
};
struct BookChapter {
  std::string asker;
  std::optional<BookBanner> banner;
  bool drafting = false;
  std::string inbox_title, note_placeholder;
};
struct BookChip {
  std::string attach, kill, spawning, waiting;
};
struct BookYears {
  std::string chapters_title, needs_months, title, unwritten, write, write_again, writing;
};
struct LifeBookReply {
  BookCard bio_card;
  std::string blurb;
  BookChapter chapter;
  BookChip chip;
  BookCard eras_card;
  std::optional<std::string> narrative_error;
  std::vector<BookSection> sections;
  std::string stale, title, write_chapter;
  BookYears years;
};

// ---- Films of the months ----

// A film as the daemon gave it, with the page's addresses of its file and
// poster, and, inside the vault, its media token and the poster's picture.
struct PageFilm {
  models::FilmView film;                                            // in place
  std::optional<std::string> media_token, poster_data, poster_src;  // left out when absent
  std::string src;
};
struct PageFilmSet {
  std::optional<std::string> event;
  std::vector<PageFilm> films;
  std::string period, set, studio, title;
};
struct PageFilms {
  bool making = false, on = false;
  std::string period;
  std::vector<PageFilmSet> sets;
};
struct FilmsSettingReply {
  std::string body;
  models::Setting setting;  // in place
  std::string title;
};

// ---- Media folders ----

// The request of the person's channel that sets the folders of media.
struct MediaFoldersRequest {
  std::vector<std::string> folders;
  std::string request;
};

// ---- Trails, media folders and the life map ----

// Each screen's fixed texts by their word keys.
using ScreenWords = std::map<std::string, std::string>;
struct TrailsScreenReply {
  models::TrailsView trails;  // in place
  ScreenWords words;
};
struct MediaFoldersReply {
  std::string add, body;
  models::MediaFoldersView folders;  // in place
  std::string title;
};
struct LifeMapTab {
  std::string key, label;
};
struct LifeMapReply {
  models::LifeMapView map;                       // in place
  std::optional<std::vector<LifeMapTab>> views;  // left out without the edition's vocabulary
  ScreenWords words;
};

}  // namespace qm::desktop

namespace qm::codec {

#define QM_LIFE_FIELD(T, member) QM_REPLY_FIELD(desktop::T, member)

template <>
inline constexpr auto describe<desktop::HomeKindCounts> =
    record<desktop::HomeKindCounts>("HomeKindCounts", QM_LIFE_FIELD(HomeKindCounts, photos),
                                    QM_LIFE_FIELD(HomeKindCounts, time_entries), QM_LIFE_FIELD(HomeKindCounts, total),
                                    QM_LIFE_FIELD(HomeKindCounts, videos), QM_LIFE_FIELD(HomeKindCounts, voice_memos));
template <>
inline constexpr auto describe<desktop::HomeYearCounts> = record<desktop::HomeYearCounts>(
    "HomeYearCounts", QM_LIFE_FIELD(HomeYearCounts, counts).flattened(), QM_LIFE_FIELD(HomeYearCounts, year));
template <>
inline constexpr auto describe<desktop::HomeTile> =
    record<desktop::HomeTile>("HomeTile", QM_LIFE_FIELD(HomeTile, hint).omit_if_none(), QM_LIFE_FIELD(HomeTile, value));
template <>
inline constexpr auto describe<desktop::HomeAttention> = record<desktop::HomeAttention>(
    "HomeAttention", QM_LIFE_FIELD(HomeAttention, label), QM_LIFE_FIELD(HomeAttention, subtitle));
template <>
inline constexpr auto describe<desktop::HomeRecent> = record<desktop::HomeRecent>(
    "HomeRecent", QM_LIFE_FIELD(HomeRecent, day), QM_LIFE_FIELD(HomeRecent, latest_captured),
    QM_LIFE_FIELD(HomeRecent, month), QM_LIFE_FIELD(HomeRecent, week));
template <>
inline constexpr auto describe<desktop::LifeHomeReply> = record<desktop::LifeHomeReply>(
    "LifeHomeReply", QM_LIFE_FIELD(LifeHomeReply, attention), QM_LIFE_FIELD(LifeHomeReply, heading),
    QM_LIFE_FIELD(LifeHomeReply, index), QM_LIFE_FIELD(LifeHomeReply, now), QM_LIFE_FIELD(LifeHomeReply, recent),
    QM_LIFE_FIELD(LifeHomeReply, tiles), QM_LIFE_FIELD(LifeHomeReply, year), QM_LIFE_FIELD(LifeHomeReply, years));
template <>
inline constexpr auto describe<desktop::LifeHomeMissing> =
    record<desktop::LifeHomeMissing>("LifeHomeMissing", QM_LIFE_FIELD(LifeHomeMissing, index));
template <>
inline constexpr auto describe_enum<desktop::LifeHomeAnswer> =
    variants<desktop::LifeHomeAnswer>("LifeHomeAnswer", struct_variant<desktop::LifeHomeMissing>("missing"),
                                      struct_variant<desktop::LifeHomeReply>("ok"))
        .untagged();
template <>
inline constexpr auto describe<desktop::HomeWaiting> = record<desktop::HomeWaiting>("HomeWaiting",
                                                                                    QM_LIFE_FIELD(HomeWaiting, action),
                                                                                    QM_LIFE_FIELD(HomeWaiting, body),
                                                                                    QM_LIFE_FIELD(HomeWaiting, title));
template <>
inline constexpr auto describe<desktop::LifeHomeCopy> = record<desktop::LifeHomeCopy>(
    "LifeHomeCopy", QM_LIFE_FIELD(LifeHomeCopy, all_time_hint), QM_LIFE_FIELD(LifeHomeCopy, attention_link),
    QM_LIFE_FIELD(LifeHomeCopy, attention_title), QM_LIFE_FIELD(LifeHomeCopy, blurb),
    QM_LIFE_FIELD(LifeHomeCopy, in_play_link), QM_LIFE_FIELD(LifeHomeCopy, in_play_title),
    QM_LIFE_FIELD(LifeHomeCopy, intro_blurb), QM_LIFE_FIELD(LifeHomeCopy, intro_title),
    QM_LIFE_FIELD(LifeHomeCopy, last_captured), QM_LIFE_FIELD(LifeHomeCopy, questions_empty),
    QM_LIFE_FIELD(LifeHomeCopy, questions_max_visible), QM_LIFE_FIELD(LifeHomeCopy, questions_title),
    QM_LIFE_FIELD(LifeHomeCopy, recent_title), QM_LIFE_FIELD(LifeHomeCopy, recent_windows),
    QM_LIFE_FIELD(LifeHomeCopy, show_all_years), QM_LIFE_FIELD(LifeHomeCopy, steps), QM_LIFE_FIELD(LifeHomeCopy, tiles),
    QM_LIFE_FIELD(LifeHomeCopy, title), QM_LIFE_FIELD(LifeHomeCopy, waiting_down),
    QM_LIFE_FIELD(LifeHomeCopy, waiting_up));

template <>
inline constexpr auto describe<desktop::ReadingReply> = record<desktop::ReadingReply>(
    "ReadingReply", QM_LIFE_FIELD(ReadingReply, parts), QM_LIFE_FIELD(ReadingReply, title).omit_if_none());
template <>
inline constexpr auto describe<desktop::ReadSource> = record<desktop::ReadSource>(
    "ReadSource", QM_LIFE_FIELD(ReadSource, first), QM_LIFE_FIELD(ReadSource, last), QM_LIFE_FIELD(ReadSource, name),
    QM_LIFE_FIELD(ReadSource, photos), QM_LIFE_FIELD(ReadSource, photos_described), QM_LIFE_FIELD(ReadSource, videos),
    QM_LIFE_FIELD(ReadSource, voice_memos), QM_LIFE_FIELD(ReadSource, voice_memos_transcribed));
template <>
inline constexpr auto describe<desktop::WhatItReadsReply> =
    record<desktop::WhatItReadsReply>("WhatItReadsReply", QM_LIFE_FIELD(WhatItReadsReply, body).omit_if_none(),
                                      QM_LIFE_FIELD(WhatItReadsReply, sources), QM_LIFE_FIELD(WhatItReadsReply, title));

template <>
inline constexpr auto describe<desktop::StoryMonthItem> = record<desktop::StoryMonthItem>(
    "StoryMonthItem", QM_LIFE_FIELD(StoryMonthItem, name), QM_LIFE_FIELD(StoryMonthItem, period),
    QM_LIFE_FIELD(StoryMonthItem, title), QM_LIFE_FIELD(StoryMonthItem, written));
template <>
inline constexpr auto describe<desktop::StoryListReply> = record<desktop::StoryListReply>(
    "StoryListReply", QM_LIFE_FIELD(StoryListReply, first_month), QM_LIFE_FIELD(StoryListReply, index),
    QM_LIFE_FIELD(StoryListReply, months), QM_LIFE_FIELD(StoryListReply, opening));
template <>
inline constexpr auto describe<desktop::StoryMonthReply> =
    record<desktop::StoryMonthReply>("StoryMonthReply", QM_LIFE_FIELD(StoryMonthReply, body),
                                     QM_LIFE_FIELD(StoryMonthReply, edited), QM_LIFE_FIELD(StoryMonthReply, holds),
                                     QM_LIFE_FIELD(StoryMonthReply, name), QM_LIFE_FIELD(StoryMonthReply, people_line),
                                     QM_LIFE_FIELD(StoryMonthReply, period), QM_LIFE_FIELD(StoryMonthReply, text),
                                     QM_LIFE_FIELD(StoryMonthReply, title), QM_LIFE_FIELD(StoryMonthReply, written));

template <>
inline constexpr auto describe<desktop::YearMonthItem> = record<desktop::YearMonthItem>(
    "YearMonthItem", QM_LIFE_FIELD(YearMonthItem, month).flattened(), QM_LIFE_FIELD(YearMonthItem, name));
template <>
inline constexpr auto describe<desktop::YearItem> = record<desktop::YearItem>("YearItem",
                                                                              QM_LIFE_FIELD(YearItem, year).flattened(),
                                                                              QM_LIFE_FIELD(YearItem, months));
template <>
inline constexpr auto describe<desktop::LifeYearsReply> =
    record<desktop::LifeYearsReply>("LifeYearsReply", QM_LIFE_FIELD(LifeYearsReply, years));
template <>
inline constexpr auto describe<desktop::LifeYearReply> = record<desktop::LifeYearReply>(
    "LifeYearReply", QM_LIFE_FIELD(LifeYearReply, edited), QM_LIFE_FIELD(LifeYearReply, path),
    QM_LIFE_FIELD(LifeYearReply, period), QM_LIFE_FIELD(LifeYearReply, text), QM_LIFE_FIELD(LifeYearReply, title));

template <>
inline constexpr auto describe<desktop::EraItem> = record<desktop::EraItem>("EraItem",
                                                                            QM_LIFE_FIELD(EraItem, era).flattened(),
                                                                            QM_LIFE_FIELD(EraItem, meta),
                                                                            QM_LIFE_FIELD(EraItem, years));
template <>
inline constexpr auto describe<desktop::EraPickerCopy> = record<desktop::EraPickerCopy>(
    "EraPickerCopy", QM_LIFE_FIELD(EraPickerCopy, body), QM_LIFE_FIELD(EraPickerCopy, cancel),
    QM_LIFE_FIELD(EraPickerCopy, empty_body), QM_LIFE_FIELD(EraPickerCopy, empty_title),
    QM_LIFE_FIELD(EraPickerCopy, go), QM_LIFE_FIELD(EraPickerCopy, loading), QM_LIFE_FIELD(EraPickerCopy, title));
template <>
inline constexpr auto describe<desktop::EraPickerReply> = record<desktop::EraPickerReply>(
    "EraPickerReply", QM_LIFE_FIELD(EraPickerReply, copy), QM_LIFE_FIELD(EraPickerReply, eras));

template <>
inline constexpr auto describe<desktop::KnowledgeSegment> =
    record<desktop::KnowledgeSegment>("KnowledgeSegment", QM_LIFE_FIELD(KnowledgeSegment, key),
                                      QM_LIFE_FIELD(KnowledgeSegment, label), QM_LIFE_FIELD(KnowledgeSegment, prompt));
template <>
inline constexpr auto describe<desktop::KnowledgeCopy> =
    record<desktop::KnowledgeCopy>("KnowledgeCopy", QM_LIFE_FIELD(KnowledgeCopy, segments),
                                   QM_LIFE_FIELD(KnowledgeCopy, strongest_pairs), QM_LIFE_FIELD(KnowledgeCopy, title));
template <>
inline constexpr auto describe<desktop::KnowledgeEmpty> = record<desktop::KnowledgeEmpty>(
    "KnowledgeEmpty", QM_LIFE_FIELD(KnowledgeEmpty, body), QM_LIFE_FIELD(KnowledgeEmpty, title));
template <>
inline constexpr auto describe<desktop::KnowledgeBanner> =
    record<desktop::KnowledgeBanner>("KnowledgeBanner", QM_LIFE_FIELD(KnowledgeBanner, body),
                                     QM_LIFE_FIELD(KnowledgeBanner, clear), QM_LIFE_FIELD(KnowledgeBanner, title));
template <>
inline constexpr auto describe<desktop::KnowledgePair> =
    record<desktop::KnowledgePair>("KnowledgePair", QM_LIFE_FIELD(KnowledgePair, a), QM_LIFE_FIELD(KnowledgePair, b),
                                   QM_LIFE_FIELD(KnowledgePair, count));
template <>
inline constexpr auto describe<desktop::KnowledgePlain> =
    record<desktop::KnowledgePlain>("KnowledgePlain", QM_LIFE_FIELD(KnowledgePlain, count),
                                    QM_LIFE_FIELD(KnowledgePlain, name), QM_LIFE_FIELD(KnowledgePlain, slug));
template <>
inline constexpr auto describe<desktop::KnowledgeDetailed> = record<desktop::KnowledgeDetailed>(
    "KnowledgeDetailed", QM_LIFE_FIELD(KnowledgeDetailed, count), QM_LIFE_FIELD(KnowledgeDetailed, detail),
    QM_LIFE_FIELD(KnowledgeDetailed, name), QM_LIFE_FIELD(KnowledgeDetailed, slug));
template <>
inline constexpr auto describe<desktop::KnowledgeDevice> = record<desktop::KnowledgeDevice>(
    "KnowledgeDevice", QM_LIFE_FIELD(KnowledgeDevice, count), QM_LIFE_FIELD(KnowledgeDevice, detail),
    QM_LIFE_FIELD(KnowledgeDevice, name), QM_LIFE_FIELD(KnowledgeDevice, owner), QM_LIFE_FIELD(KnowledgeDevice, slug));
template <>
inline constexpr auto describe_enum<desktop::KnowledgeRow> =
    variants<desktop::KnowledgeRow>("KnowledgeRow", struct_variant<desktop::KnowledgePair>("pair"),
                                    struct_variant<desktop::KnowledgePlain>("plain"),
                                    struct_variant<desktop::KnowledgeDetailed>("detailed"),
                                    struct_variant<desktop::KnowledgeDevice>("device"))
        .untagged();
template <>
inline constexpr auto describe<desktop::KnowledgeReply> = record<desktop::KnowledgeReply>(
    "KnowledgeReply", QM_LIFE_FIELD(KnowledgeReply, copy), QM_LIFE_FIELD(KnowledgeReply, empty),
    QM_LIFE_FIELD(KnowledgeReply, index), QM_LIFE_FIELD(KnowledgeReply, rows), QM_LIFE_FIELD(KnowledgeReply, segment),
    QM_LIFE_FIELD(KnowledgeReply, year_banner));
template <>
inline constexpr auto describe<desktop::KnowledgeMissing> = record<desktop::KnowledgeMissing>(
    "KnowledgeMissing", QM_LIFE_FIELD(KnowledgeMissing, copy), QM_LIFE_FIELD(KnowledgeMissing, index));
template <>
inline constexpr auto describe_enum<desktop::KnowledgeAnswer> =
    variants<desktop::KnowledgeAnswer>("KnowledgeAnswer", struct_variant<desktop::KnowledgeMissing>("missing"),
                                       struct_variant<desktop::KnowledgeReply>("ok"))
        .untagged();

template <>
inline constexpr auto describe<desktop::ShellNavEntry> = record<desktop::ShellNavEntry>(
    "ShellNavEntry", QM_LIFE_FIELD(ShellNavEntry, target), QM_LIFE_FIELD(ShellNavEntry, title));
template <>
inline constexpr auto describe<desktop::LifeShellReply> = record<desktop::LifeShellReply>(
    "LifeShellReply", QM_LIFE_FIELD(LifeShellReply, app_name), QM_LIFE_FIELD(LifeShellReply, behind),
    field(&desktop::LifeShellReply::default_, "default"), QM_LIFE_FIELD(LifeShellReply, foot),
    QM_LIFE_FIELD(LifeShellReply, items), QM_LIFE_FIELD(LifeShellReply, off_rail),
    QM_LIFE_FIELD(LifeShellReply, what_it_reads));
template <>
inline constexpr auto describe<desktop::LifeShellWords> = record<desktop::LifeShellWords>(
    "LifeShellWords", QM_LIFE_FIELD(LifeShellWords, account_title),
    QM_LIFE_FIELD(LifeShellWords, piece_talk_placeholder), QM_LIFE_FIELD(LifeShellWords, piece_talk_sent),
    QM_LIFE_FIELD(LifeShellWords, story_talk_placeholder), QM_LIFE_FIELD(LifeShellWords, story_talk_sent),
    QM_LIFE_FIELD(LifeShellWords, what_it_reads), QM_LIFE_FIELD(LifeShellWords, what_it_reads_body),
    QM_LIFE_FIELD(LifeShellWords, what_it_reads_open));
template <>
inline constexpr auto describe<desktop::InPlayRow> = record<desktop::InPlayRow>(
    "InPlayRow", QM_LIFE_FIELD(InPlayRow, item_type), QM_LIFE_FIELD(InPlayRow, name), QM_LIFE_FIELD(InPlayRow, percent),
    QM_LIFE_FIELD(InPlayRow, seconds), QM_LIFE_FIELD(InPlayRow, stage));
template <>
inline constexpr auto describe<desktop::InPlayReply> = record<desktop::InPlayReply>("InPlayReply",
                                                                                    QM_LIFE_FIELD(InPlayReply, count),
                                                                                    QM_LIFE_FIELD(InPlayReply, more),
                                                                                    QM_LIFE_FIELD(InPlayReply, rows));

template <>
inline constexpr auto describe<desktop::BookRound> = record<desktop::BookRound>("BookRound",
                                                                                QM_LIFE_FIELD(BookRound, label),
                                                                                QM_LIFE_FIELD(BookRound, name));
template <>
inline constexpr auto describe<desktop::BookFile> = record<desktop::BookFile>("BookFile", QM_LIFE_FIELD(BookFile, body),
                                                                              QM_LIFE_FIELD(BookFile, path),
                                                                              QM_LIFE_FIELD(BookFile, source_line),
                                                                              QM_LIFE_FIELD(BookFile, stale));
template <>
inline constexpr auto describe<desktop::BookSection> = record<desktop::BookSection>(
    "BookSection", QM_LIFE_FIELD(BookSection, cadence), QM_LIFE_FIELD(BookSection, chapters),
    QM_LIFE_FIELD(BookSection, file), QM_LIFE_FIELD(BookSection, key), QM_LIFE_FIELD(BookSection, run_label),
    QM_LIFE_FIELD(BookSection, running), QM_LIFE_FIELD(BookSection, title));
template <>
inline constexpr auto describe<desktop::BookBanner> = record<desktop::BookBanner>("BookBanner",
                                                                                  QM_LIFE_FIELD(BookBanner, body),
                                                                                  QM_LIFE_FIELD(BookBanner, title));
template <>
inline constexpr auto describe<desktop::BookCard> = record<desktop::BookCard>("BookCard", QM_LIFE_FIELD(BookCard, body),
                                                                              QM_LIFE_FIELD(BookCard, hint),
                                                                              QM_LIFE_FIELD(BookCard, run),
                                                                              QM_LIFE_FIELD(BookCard, title));
template <>
inline constexpr auto describe<desktop::BookChapter> =
    record<desktop::BookChapter>("BookChapter", QM_LIFE_FIELD(BookChapter, asker), QM_LIFE_FIELD(BookChapter, banner),
                                 QM_LIFE_FIELD(BookChapter, drafting), QM_LIFE_FIELD(BookChapter, inbox_title),
                                 QM_LIFE_FIELD(BookChapter, note_placeholder));
template <>
inline constexpr auto describe<desktop::BookChip> = record<desktop::BookChip>("BookChip",
                                                                              QM_LIFE_FIELD(BookChip, attach),
                                                                              QM_LIFE_FIELD(BookChip, kill),
                                                                              QM_LIFE_FIELD(BookChip, spawning),
                                                                              QM_LIFE_FIELD(BookChip, waiting));
template <>
inline constexpr auto describe<desktop::BookYears> = record<desktop::BookYears>(
    "BookYears", QM_LIFE_FIELD(BookYears, chapters_title), QM_LIFE_FIELD(BookYears, needs_months),
    QM_LIFE_FIELD(BookYears, title), QM_LIFE_FIELD(BookYears, unwritten), QM_LIFE_FIELD(BookYears, write),
    QM_LIFE_FIELD(BookYears, write_again), QM_LIFE_FIELD(BookYears, writing));
template <>
inline constexpr auto describe<desktop::LifeBookReply> = record<desktop::LifeBookReply>(
    "LifeBookReply", QM_LIFE_FIELD(LifeBookReply, bio_card), QM_LIFE_FIELD(LifeBookReply, blurb),
    QM_LIFE_FIELD(LifeBookReply, chapter), QM_LIFE_FIELD(LifeBookReply, chip), QM_LIFE_FIELD(LifeBookReply, eras_card),
    QM_LIFE_FIELD(LifeBookReply, narrative_error), QM_LIFE_FIELD(LifeBookReply, sections),
    QM_LIFE_FIELD(LifeBookReply, stale), QM_LIFE_FIELD(LifeBookReply, title),
    QM_LIFE_FIELD(LifeBookReply, write_chapter), QM_LIFE_FIELD(LifeBookReply, years));

template <>
inline constexpr auto describe<desktop::PageFilm> = record<desktop::PageFilm>(
    "PageFilm", QM_LIFE_FIELD(PageFilm, film).flattened(), QM_LIFE_FIELD(PageFilm, media_token).omit_if_none(),
    QM_LIFE_FIELD(PageFilm, poster_data).omit_if_none(), QM_LIFE_FIELD(PageFilm, poster_src).omit_if_none(),
    QM_LIFE_FIELD(PageFilm, src));
template <>
inline constexpr auto describe<desktop::PageFilmSet> =
    record<desktop::PageFilmSet>("PageFilmSet", QM_LIFE_FIELD(PageFilmSet, event), QM_LIFE_FIELD(PageFilmSet, films),
                                 QM_LIFE_FIELD(PageFilmSet, period), QM_LIFE_FIELD(PageFilmSet, set),
                                 QM_LIFE_FIELD(PageFilmSet, studio), QM_LIFE_FIELD(PageFilmSet, title));
template <>
inline constexpr auto describe<desktop::PageFilms> = record<desktop::PageFilms>("PageFilms",
                                                                                QM_LIFE_FIELD(PageFilms, making),
                                                                                QM_LIFE_FIELD(PageFilms, on),
                                                                                QM_LIFE_FIELD(PageFilms, period),
                                                                                QM_LIFE_FIELD(PageFilms, sets));
template <>
inline constexpr auto describe<desktop::FilmsSettingReply> = record<desktop::FilmsSettingReply>(
    "FilmsSettingReply", QM_LIFE_FIELD(FilmsSettingReply, body), QM_LIFE_FIELD(FilmsSettingReply, setting).flattened(),
    QM_LIFE_FIELD(FilmsSettingReply, title));
template <>
inline constexpr auto describe<desktop::MediaFoldersRequest> = record<desktop::MediaFoldersRequest>(
    "MediaFoldersRequest", QM_LIFE_FIELD(MediaFoldersRequest, folders), QM_LIFE_FIELD(MediaFoldersRequest, request));

template <>
inline constexpr auto describe<desktop::TrailsScreenReply> = record<desktop::TrailsScreenReply>(
    "TrailsScreenReply", QM_LIFE_FIELD(TrailsScreenReply, trails).flattened(), QM_LIFE_FIELD(TrailsScreenReply, words));
template <>
inline constexpr auto describe<desktop::MediaFoldersReply> = record<desktop::MediaFoldersReply>(
    "MediaFoldersReply", QM_LIFE_FIELD(MediaFoldersReply, add), QM_LIFE_FIELD(MediaFoldersReply, body),
    QM_LIFE_FIELD(MediaFoldersReply, folders).flattened(), QM_LIFE_FIELD(MediaFoldersReply, title));
template <>
inline constexpr auto describe<desktop::LifeMapTab> = record<desktop::LifeMapTab>("LifeMapTab",
                                                                                  QM_LIFE_FIELD(LifeMapTab, key),
                                                                                  QM_LIFE_FIELD(LifeMapTab, label));
template <>
inline constexpr auto describe<desktop::LifeMapReply> = record<desktop::LifeMapReply>(
    "LifeMapReply", QM_LIFE_FIELD(LifeMapReply, map).flattened(), QM_LIFE_FIELD(LifeMapReply, views).omit_if_none(),
    QM_LIFE_FIELD(LifeMapReply, words));

#undef QM_LIFE_FIELD

}  // namespace qm::codec
