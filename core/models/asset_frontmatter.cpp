#include "core/models/asset_frontmatter.h"

#include <ctime>

#include "base/frontmatter.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"

namespace qm::models {

namespace {

constexpr std::string_view kAssetFrontmatterLog = "quillmoor::models::asset_frontmatter";

template <class E>
constexpr auto variant_names() {
  if constexpr (std::is_same_v<E, AssetStatus>) {
    return std::array<std::string_view, 4>{"Pending", "Processing", "Done", "Failed"};
  } else if constexpr (std::is_same_v<E, VisualStatus>) {
    return std::array<std::string_view, 5>{"Pending", "Processing", "Done", "Failed", "NotApplicable"};
  } else if constexpr (std::is_same_v<E, AudioStatus>) {
    return std::array<std::string_view, 6>{"Pending", "Processing", "Done", "Failed", "NotApplicable", "Cancelled"};
  } else if constexpr (std::is_same_v<E, TriageStatus>) {
    return std::array<std::string_view, 3>{"Pending", "Done", "Failed"};
  } else if constexpr (std::is_same_v<E, ReviewStatus>) {
    return std::array<std::string_view, 4>{"Unreviewed", "Reviewed", "AutoReviewed", "Skipped"};
  } else if constexpr (std::is_same_v<E, AssetIntent>) {
    return std::array<std::string_view, 6>{"Memory", "Task", "Reminder", "Reference", "Temporary", "Archive"};
  } else if constexpr (std::is_same_v<E, VoiceSource>) {
    return std::array<std::string_view, 5>{"AppleVoiceMemos", "AppRecorded", "MediaFolder", "CliImported",
                                           "LegacyDocumentsFolder"};
  } else if constexpr (std::is_same_v<E, DateSource>) {
    return std::array<std::string_view, 3>{"Original", "Manual", "Synced"};
  } else if constexpr (std::is_same_v<E, SyncStatus>) {
    return std::array<std::string_view, 5>{"Synced", "PendingOutbound", "PendingInbound", "Conflict", "Failed"};
  } else {
    return std::array<std::string_view, 8>{"Camera",  "Screenshot",  "Whatsapp",    "Messages",
                                           "Airdrop", "CloudShared", "PhotoStream", "Unknown"};
  }
}

// The transcript of a body section that follows `heading`: up to the next
// level-two heading, trimmed; none when absent, empty or still pending.
std::optional<std::string> transcript_section(std::string_view body, std::string_view heading) {
  const std::size_t at = body.find(heading);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view section = body.substr(at + heading.size());
  section = section.substr(0, section.find("\n## "));
  section = base::trim(section);
  if (section.empty() || section == "_Pending transcription..._" || section == "*Pending transcription...*") {
    return std::nullopt;
  }
  return std::string(section);
}

// The first `n` bytes, cut back to a character boundary.
std::string_view prefix_bytes(std::string_view text, std::size_t n) {
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::string local_day(std::int64_t secs) { return base::local_day_text(secs); }

}  // namespace

template <AssetEnum E>
Result<E> from_word(std::string_view text) {
  static constexpr auto& d = codec::describe_enum<E>;
  static constexpr auto words = d.word_list();
  const int index = codec::find_word(words, text);
  if (index < 0) return fail(codec::unknown_variant(text, words));
  return d.words[static_cast<std::size_t>(index)].value;
}

template <AssetEnum E>
std::string_view variant_name(E value) {
  static constexpr auto names = variant_names<E>();
  return names[static_cast<std::size_t>(value)];
}

template <AssetEnum E>
std::string lower_name(E value) {
  std::string out(variant_name(value));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

#define QM_ASSET_ENUM_OPERATIONS(E)                  \
  template Result<E> from_word<E>(std::string_view); \
  template std::string_view variant_name<E>(E);      \
  template std::string lower_name<E>(E);
QM_ASSET_ENUM_OPERATIONS(AssetStatus)
QM_ASSET_ENUM_OPERATIONS(VisualStatus)
QM_ASSET_ENUM_OPERATIONS(AudioStatus)
QM_ASSET_ENUM_OPERATIONS(TriageStatus)
QM_ASSET_ENUM_OPERATIONS(ReviewStatus)
QM_ASSET_ENUM_OPERATIONS(AssetIntent)
QM_ASSET_ENUM_OPERATIONS(VoiceSource)
QM_ASSET_ENUM_OPERATIONS(DateSource)
QM_ASSET_ENUM_OPERATIONS(SyncStatus)
QM_ASSET_ENUM_OPERATIONS(DetectedOrigin)
#undef QM_ASSET_ENUM_OPERATIONS

Result<AssetFrontmatter> asset_frontmatter_from_yaml(std::string_view yaml) {
  return codec::read_from_yaml<AssetFrontmatter>(yaml);
}

Result<std::string> asset_frontmatter_to_yaml(const AssetFrontmatter& frontmatter) {
  return codec::to_yaml_text(frontmatter);
}

Result<AssetFrontmatter> parse_asset_frontmatter(std::string_view note) {
  auto block = base::find_frontmatter(note);
  if (!block) return std::unexpected(block.error());
  auto frontmatter = asset_frontmatter_from_yaml(*block);
  if (!frontmatter) return fail(frontmatter.error().context(std::string(kFailedToParseFrontmatter)));
  return frontmatter;
}

Result<AssetFrontmatter> read_asset_frontmatter(std::string_view note) {
  auto frontmatter = parse_asset_frontmatter(note);
  if (!frontmatter) return frontmatter;
  AssetFrontmatter& fm = *frontmatter;
  if (fm.latitude && fm.longitude && *fm.latitude == 0.0 && *fm.longitude == 0.0) {
    fm.latitude.reset();
    fm.longitude.reset();
    fm.no_location = true;
  }
  return frontmatter;
}

void take_body_transcription(AssetFrontmatter& fm, std::string_view note) {
  if (fm.transcription) return;
  if (auto split = base::split_frontmatter(note)) {
    for (std::string_view heading : {"## Transcription\n\n", "## Audio Transcription\n\n"}) {
      if (auto text = transcript_section(split->body, heading)) {
        fm.transcription = std::move(*text);
        return;
      }
    }
  }
}

Result<AssetFrontmatter> extract_transcription_text(std::string_view note) {
  auto frontmatter = read_asset_frontmatter(note);
  if (frontmatter) take_body_transcription(*frontmatter, note);
  return frontmatter;
}

Result<std::string> compose_asset_markdown(const AssetFrontmatter& frontmatter, std::string_view body) {
  auto yaml = asset_frontmatter_to_yaml(frontmatter);
  if (!yaml) return yaml;
  return base::compose_markdown(*yaml, body);
}

FrontmatterDate parse_frontmatter_datetime(const AssetFrontmatter& frontmatter) {
  FrontmatterDate date;
  if (frontmatter.captured_at) {
    date.text = *frontmatter.captured_at;
  } else if (frontmatter.md_created_at) {
    date.text = *frontmatter.md_created_at;
  }
  if (date.text.empty()) return date;

  std::optional<UtcTime> instant;
  if (auto t = parse_rfc3339(date.text, Rfc3339::strict)) {
    instant = *t;
  } else if (auto naive = parse_naive_utc(date.text)) {
    instant = *naive;
  } else if (date.text.size() >= 10) {
    const std::string_view head = prefix_bytes(date.text, 10);
    if (head.size() == 10) {
      if (auto day = parse_date_utc(head)) instant = *day;
    }
  }
  if (instant) {
    date.epoch_ms = instant->seconds * 1000;
  } else {
    log::debug(kAssetFrontmatterLog, "Failed to parse date: '{}'", date.text);
  }
  if (date.epoch_ms > 0) {
    date.day = local_day(instant->seconds);
  } else {
    date.day = std::string(prefix_bytes(date.text, 10));
  }
  return date;
}

}  // namespace qm::models
