// The life archive's home: its counts, for all time or one year, straight
// from the vault's index (read-only, fixed statements with bound
// parameters), and the home's fixed texts.
//
//   auto home = life_home_reply(std::nullopt, unix_now_secs());  // {"index":"ok","tiles":[...],...}
//   life_home_copy_reply("Quillmoor");                              // {"tiles":["Total items",...],...}
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "desktop-app/life/life_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// {"index":"missing"} when nothing is indexed yet; else the counts, with the
// recent windows ending at `now` (seconds since 1970). A failing statement
// is the database's text.
qm::Result<LifeHomeAnswer> life_home_reply(std::optional<std::int32_t> year, std::int64_t now);

// Per local month of capture: photos and videos, voice memos, every other
// kind. None when nothing is indexed yet; the database's text on a failure.
struct IndexMonthCount {
  std::string month;  // YYYY-MM
  std::uint32_t photos_and_videos = 0;
  std::uint32_t voice_memos = 0;
  std::uint32_t other_kinds = 0;
};
qm::Result<std::optional<std::vector<IndexMonthCount>>> index_month_counts();

// "Reading your archive": {"title","parts"} of what still waits to be read;
// {"parts":[]} when nothing is indexed yet.
qm::Result<ReadingReply> reading_reply(const decisions::TextLocale& locale);
// "What it reads": {"title","body","sources"}, one source per name, the
// largest first; {"title","sources":[]} when nothing is indexed yet.
qm::Result<WhatItReadsReply> what_it_reads_reply(const decisions::TextLocale& locale);

// The home's fixed texts, naming the product, in the person's language.
LifeHomeCopy life_home_copy_reply(std::string_view product);

// A text of the group `app` the life screens show, in the language of
// `locale`, as stored (a placeholder value is never read again).
std::string life_word(std::string_view key, const decisions::TextLocale& locale,
                      const std::vector<decisions::Placeholder>& placeholders = {});

}  // namespace qm::desktop
