#include "core/models/asset_frontmatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>

#include "base/testing/log_capture.h"

namespace qm::models {
namespace {

std::string yaml_of(const AssetFrontmatter& fm) {
  auto text = asset_frontmatter_to_yaml(fm);
  EXPECT_TRUE(text) << text.error().display();
  return text ? *text : std::string();
}

std::string read_failure(std::string_view yaml) {
  auto r = asset_frontmatter_from_yaml(yaml);
  return r ? std::string("(read)") : r.error().display();
}

// ---------------------------------------------------------------------------
// Round trips of generated records

const std::vector<std::string>& tricky_texts() {
  static const std::vector<std::string> texts = {"",
                                                 "plain",
                                                 "true",
                                                 "False",
                                                 "null",
                                                 "~",
                                                 "123",
                                                 "-7",
                                                 "+7",
                                                 "0x1F",
                                                 "0o17",
                                                 "0b1",
                                                 "1.5",
                                                 "1e3",
                                                 ".5",
                                                 ".inf",
                                                 "-.Inf",
                                                 ".NaN",
                                                 "0123",
                                                 "inf",
                                                 "nan",
                                                 "yes",
                                                 "12:30",
                                                 "Note:",
                                                 "#1",
                                                 "- dash",
                                                 " lead",
                                                 "trail ",
                                                 "it's",
                                                 " it's",
                                                 "a #b",
                                                 "a: b",
                                                 "[x]",
                                                 "{y}",
                                                 "&a",
                                                 "*a",
                                                 "!t",
                                                 "|",
                                                 ">",
                                                 "%",
                                                 "@",
                                                 "`",
                                                 "\"q\"",
                                                 "Two\nlines",
                                                 "ends\n",
                                                 "ends twice\n\n",
                                                 "\n",
                                                 " lead\nline",
                                                 "space \nbreak",
                                                 "tab\there",
                                                 "cr\r\nlf",
                                                 "Ünïcödé ✓",
                                                 "Beach 🏖️ with 😀",
                                                 "😀\n🎉 party",
                                                 "long " + std::string(5000, 'x'),
                                                 "---",
                                                 "...",
                                                 "a\x01b",
                                                 "\xC2\x85nel",
                                                 "bom\xEF\xBB\xBF",
                                                 "2024-05-01",
                                                 "Registry/me/photos/2024/IMG_0001.md"};
  return texts;
}

AssetFrontmatter generated(std::mt19937& random) {
  const auto& texts = tricky_texts();
  auto text = [&] { return texts[random() % texts.size()]; };
  auto maybe = [&] { return random() % 4 != 0; };
  auto opt_text = [&]() -> std::optional<std::string> {
    if (!maybe()) return std::nullopt;
    return text();
  };
  auto opt_bool = [&]() -> std::optional<bool> {
    if (!maybe()) return std::nullopt;
    return random() % 2 == 0;
  };
  auto opt_real = [&]() -> std::optional<double> {
    if (!maybe()) return std::nullopt;
    const double values[] = {0.0,
                             -0.0,
                             12.0,
                             0.1,
                             0.5,
                             59.3293,
                             -18.0633,
                             1e-7,
                             1e16,
                             12345678901234567.0,
                             1e300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             3600.25};
    return values[random() % std::size(values)];
  };
  auto opt_time = [&]() -> std::optional<UtcTime> {
    if (!maybe()) return std::nullopt;
    const std::uint32_t nanos[] = {0, 250'000'000, 1'000, 1};
    return UtcTime{1714558830 + static_cast<std::int64_t>(random() % 100000) - 50000, nanos[random() % 4]};
  };
  auto opt_list = [&]() -> std::optional<std::vector<std::string>> {
    if (!maybe()) return std::nullopt;
    std::vector<std::string> list(random() % 4);
    for (auto& item : list) item = text();
    return list;
  };
  auto pick = [&]<class E>(std::optional<E>& slot) {
    static constexpr auto words = codec::describe_enum<E>.word_list();
    if (maybe()) slot = static_cast<E>(random() % words.size());
  };

  AssetFrontmatter fm;
  fm.status = static_cast<AssetStatus>(random() % 4);
  pick(fm.visual_status);
  pick(fm.audio_status);
  fm.source_file = opt_text();
  fm.source_file_xxhash = opt_text();
  fm.photo_uuid = opt_text();
  fm.local_identifier = opt_text();
  fm.cloud_identifier = opt_text();
  fm.media_type = opt_text();
  fm.transcribed_at = opt_time();
  fm.captioned_at = opt_time();
  fm.duration_secs = opt_real();
  fm.caption = opt_text();
  fm.transcription = opt_text();
  fm.caption_model = opt_text();
  fm.transcription_language = opt_text();
  fm.transcription_translated = opt_bool();
  fm.language_override = opt_text();
  fm.caption_error = opt_text();
  fm.caption_retry_after = opt_time();
  if (maybe()) fm.caption_fetch_attempts = random() % 2 ? 0u : 4294967295u;
  fm.caption_source = opt_text();
  fm.transcription_error = opt_text();
  fm.transcription_partial = opt_bool();
  fm.transcription_coverage_secs = opt_real();
  fm.error = opt_text();
  fm.lock = opt_text();
  fm.md_created_at = opt_text();
  fm.captured_at = opt_text();
  pick(fm.review_status);
  fm.reviewed_at = opt_time();
  if (maybe()) fm.source_type = random() % 2 ? -2147483647 - 1 : 7;
  pick(fm.detected_origin);
  fm.original_filename = opt_text();
  pick(fm.intent);
  fm.intent_notes = opt_text();
  fm.life_domains = opt_list();
  fm.photo_modification_date = opt_text();
  pick(fm.voice_source);
  fm.title = opt_text();
  fm.source_clip = opt_text();
  fm.is_review_memo = opt_bool();
  if (maybe()) {
    fm.visible_life_assets.emplace();
    for (std::size_t n = random() % 3; n > 0; --n) {
      fm.visible_life_assets->push_back(VisibleLifeAssetItem{text(), text(), text(), text(), text()});
    }
  }
  fm.identity = opt_text();
  fm.registry_source = opt_text();
  fm.registry_provider = opt_text();
  fm.account_id = opt_text();
  fm.is_favorite = opt_bool();
  fm.is_hidden = opt_bool();
  fm.transcription_accepted = opt_bool();
  fm.transcript_only = opt_bool();
  fm.ephemeral = opt_bool();
  fm.original_captured_at = opt_text();
  pick(fm.date_source);
  fm.last_synced_at = opt_time();
  pick(fm.sync_status);
  fm.why_captured = opt_text();
  fm.people = opt_list();
  fm.latitude = opt_real();
  fm.longitude = opt_real();
  fm.locality = opt_text();
  fm.country = opt_text();
  fm.location_name = opt_text();
  fm.no_location = opt_bool();
  if (maybe()) fm.utc_offset = random() % 2 ? -18000 : std::numeric_limits<std::int64_t>::min();
  fm.live_video = opt_text();
  fm.origin = opt_text();
  fm.origin_app = opt_text();
  fm.received = opt_bool();
  fm.albums = opt_list();
  pick(fm.triage_status);
  fm.triage_is_task = opt_bool();
  fm.triage_urgency = opt_text();
  fm.triage_needs_claude = opt_bool();
  fm.triage_extracted_task = opt_text();
  fm.triage_life_domains = opt_list();
  fm.triaged_at = opt_time();
  fm.triage_reminder_created = opt_bool();
  fm.ocr_text = opt_text();
  fm.device_make = opt_text();
  fm.device_model = opt_text();
  fm.transcription_elapsed_secs = opt_real();
  return fm;
}

TEST(AssetFrontmatter, GeneratedRecordsReadBackEqualAndWriteIdentically) {
  std::mt19937 random(4101);
  for (int round = 0; round < 300; ++round) {
    const AssetFrontmatter fm = generated(random);
    const std::string yaml = yaml_of(fm);
    auto back = asset_frontmatter_from_yaml(yaml);
    ASSERT_TRUE(back) << back.error().display() << "\n" << yaml;
    ASSERT_EQ(*back, fm) << yaml;
    ASSERT_EQ(yaml_of(*back), yaml);
    // Every word of every enumeration and the emoji come out as written.
    ASSERT_EQ(yaml.find("\\U"), std::string::npos) << yaml;
  }
}

// ---------------------------------------------------------------------------
// Writing

TEST(AssetFrontmatter, WrittenForms) {
  AssetFrontmatter fm;
  EXPECT_EQ(yaml_of(fm), "status: pending\n");

  fm.status = AssetStatus::done;
  fm.transcription_elapsed_secs = 2.5;
  fm.audio_status = AudioStatus::not_applicable;
  fm.voice_source = VoiceSource::legacy_documents_folder;
  fm.caption = "";
  fm.people = std::vector<std::string>{};
  fm.life_domains = std::vector<std::string>{"health", "family"};
  fm.is_favorite = false;
  fm.utc_offset = -18000;
  fm.caption_fetch_attempts = 0;
  fm.duration_secs = 12;
  fm.latitude = 59;
  fm.longitude = 1e-7;
  fm.transcribed_at = UtcTime{1714558830, 0};
  fm.captioned_at = UtcTime{1714558830, 250'000'000};
  fm.title = "true";
  fm.transcription = "Hello\nWorld";
  fm.visible_life_assets =
      std::vector<VisibleLifeAssetItem>{{"A", "Registry/me/photos/2024/IMG_0001.md", "photo", "2024-05-01", "Beach"}};
  EXPECT_EQ(yaml_of(fm),
            "status: done\n"
            "audio_status: not_applicable\n"
            "transcribed_at: 2024-05-01T10:20:30Z\n"
            "captioned_at: 2024-05-01T10:20:30.250Z\n"
            "duration_secs: 12.0\n"
            "caption: ''\n"
            "transcription: |-\n  Hello\n  World\n"
            "caption_fetch_attempts: 0\n"
            "life_domains:\n- health\n- family\n"
            "voice_source: documents_folder\n"
            "title: 'true'\n"
            "visible_life_assets:\n"
            "- ref_label: A\n  file_path: Registry/me/photos/2024/IMG_0001.md\n  asset_type: photo\n"
            "  date: 2024-05-01\n  title: Beach\n"
            "is_favorite: false\n"
            "people: []\n"
            "latitude: 59.0\n"
            "longitude: 1e-7\n"
            "utc_offset: -18000\n"
            "transcription_elapsed_secs: 2.5\n");

  AssetFrontmatter keep;
  keep.transcription = "Hello\n\n";
  EXPECT_EQ(yaml_of(keep), "status: pending\ntranscription: |+\n  Hello\n\n...\n");
  EXPECT_EQ(asset_frontmatter_from_yaml(yaml_of(keep))->transcription, "Hello\n\n");
  // The end marker only follows a last value that keeps its line breaks.
  keep.title = "Trip";
  EXPECT_EQ(yaml_of(keep), "status: pending\ntranscription: |+\n  Hello\n\ntitle: Trip\n");
  EXPECT_EQ(asset_frontmatter_from_yaml(yaml_of(keep))->transcription, "Hello\n\n");
  keep.ocr_text = "\n";
  EXPECT_EQ(yaml_of(keep), "status: pending\ntranscription: |+\n  Hello\n\ntitle: Trip\nocr_text: |2+\n\n...\n");
  keep.ocr_text = "Hello \n\n";
  EXPECT_EQ(yaml_of(keep), "status: pending\ntranscription: |+\n  Hello\n\ntitle: Trip\nocr_text: \"Hello \\n\\n\"\n");
}

TEST(AssetFrontmatter, EnumerationTextForms) {
  EXPECT_EQ(word(VisualStatus::not_applicable), "not_applicable");
  EXPECT_EQ(variant_name(VisualStatus::not_applicable), "NotApplicable");
  EXPECT_EQ(lower_name(VisualStatus::not_applicable), "notapplicable");
  EXPECT_EQ(word(VoiceSource::legacy_documents_folder), "documents_folder");
  EXPECT_EQ(variant_name(VoiceSource::legacy_documents_folder), "LegacyDocumentsFolder");
  EXPECT_EQ(variant_name(VoiceSource::app_recorded), "AppRecorded");
  EXPECT_EQ(lower_name(DetectedOrigin::cloud_shared), "cloudshared");
  EXPECT_EQ(from_word<VoiceSource>("documents_folder"), VoiceSource::legacy_documents_folder);
  EXPECT_EQ(from_word<TriageStatus>("processing").error().display(),
            "unknown variant `processing`, expected one of `pending`, `done`, `failed`");
  EXPECT_EQ(from_word<AssetStatus>("").error().display(),
            "unknown variant ``, expected one of `pending`, `processing`, `done`, `failed`");
}

// ---------------------------------------------------------------------------
// Reading

TEST(AssetFrontmatter, ReadingValues) {
  auto fm = asset_frontmatter_from_yaml(
      "status: 'done'\n"
      "visual_status: &v not_applicable\n"
      "audio_status: *v\n"
      "caption: 123\n"
      "ocr_text:\n"
      "title: 'null'\n"
      "is_favorite: True\n"
      "caption_fetch_attempts: 0b101\n"
      "utc_offset: -0x10\n"
      "latitude: 5\n"
      "longitude: .inf\n"
      "transcribed_at: 2024-05-01 10:00:00+02:00\n"
      "reviewed_at: 2024-05-01T10:00:00 utc\n"
      "people: [Vov, ~, 3]\n"
      "albums: []\n"
      "life_domains:\n"
      "Status: failed\n"
      "<<: {caption: merged}\n"
      "sync_status: !conflict\n"
      "triage_status: !!null ~\n"
      "visible_life_assets:\n- {ref_label: A, file_path: p, asset_type: photo, date: 2024-05-01, title: ~, datetime: "
      "x}\n");
  ASSERT_TRUE(fm) << fm.error().display();
  EXPECT_EQ(fm->status, AssetStatus::done);
  EXPECT_EQ(fm->visual_status, VisualStatus::not_applicable);
  EXPECT_EQ(fm->audio_status, AudioStatus::not_applicable);
  EXPECT_EQ(fm->caption, "123");
  EXPECT_FALSE(fm->ocr_text);
  EXPECT_EQ(fm->title, "null");
  EXPECT_EQ(fm->is_favorite, true);
  EXPECT_EQ(fm->caption_fetch_attempts, 5u);
  EXPECT_EQ(fm->utc_offset, -16);
  EXPECT_EQ(fm->latitude, 5.0);
  EXPECT_TRUE(std::isinf(*fm->longitude));
  EXPECT_EQ(format_rfc3339(*fm->transcribed_at), "2024-05-01T08:00:00Z");
  EXPECT_EQ(format_rfc3339(*fm->reviewed_at), "2024-05-01T10:00:00Z");
  EXPECT_EQ(fm->people, (std::vector<std::string>{"Vov", "~", "3"}));
  EXPECT_EQ(fm->albums, std::vector<std::string>{});
  EXPECT_FALSE(fm->life_domains);
  EXPECT_EQ(fm->sync_status, SyncStatus::conflict);
  EXPECT_FALSE(fm->triage_status);
  EXPECT_EQ(fm->visible_life_assets->at(0).title, "~");
  // Unknown keys are kept, in order; the merge key is one of them and is not applied.
  ASSERT_EQ(fm->other_keys.entries.size(), 2u);
  EXPECT_EQ(fm->other_keys.entries[0].first, "Status");
  EXPECT_EQ(fm->other_keys.entries[1].first, "<<");
}

TEST(AssetFrontmatter, ReadingFailures) {
  struct Case {
    std::string_view yaml;
    std::string_view failure;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value"},
      {"\n\n", "EOF while parsing a value"},
      {"---\n", "missing field `status` at line 2 column 1"},
      {"caption: x\nStatus: done\n", "missing field `status`"},
      {"- status: done\n", "invalid type: sequence, expected struct AssetFrontmatter"},
      {"status: Done\n",
       "status: unknown variant `Done`, expected one of `pending`, `processing`, `done`, `failed` at line 1 column 9"},
      {"status: 2\n",
       "status: unknown variant `2`, expected one of `pending`, `processing`, `done`, `failed` at line 1 column 9"},
      {"status:\n",
       "status: unknown variant ``, expected one of `pending`, `processing`, `done`, `failed` at line 1 column 8"},
      {"status: ~\n",
       "status: unknown variant `~`, expected one of `pending`, `processing`, `done`, `failed` at line 1 column 9"},
      {"status: !Done\n",
       "status: unknown variant `Done`, expected one of `pending`, `processing`, `done`, `failed` at line 1 column 9"},
      {"status: !done x\n", "status: invalid value: string \"x\", expected null at line 1 column 9"},
      {"status: [done]\n", "status: invalid type: sequence, expected a YAML tag starting with '!' at line 1 column 9"},
      {"status: {done: 1}\n", "status: invalid type: map, expected a YAML tag starting with '!' at line 1 column 9"},
      {"status: done\ntriage_status: processing\n",
       "triage_status: unknown variant `processing`, expected one of `pending`, `done`, `failed` at line 2 column 16"},
      {"status: done\nvisual_status: cancelled\n",
       "visual_status: unknown variant `cancelled`, expected one of `pending`, `processing`, `done`, `failed`, "
       "`not_applicable` at line 2 column 16"},
      {"status: done\nsync_status: pending\n",
       "sync_status: unknown variant `pending`, expected one of `synced`, `pending_outbound`, `pending_inbound`, "
       "`conflict`, `failed` at line 2 column 14"},
      {"status: done\ndetected_origin: other\n",
       "detected_origin: unknown variant `other`, expected one of `camera`, `screenshot`, `whatsapp`, `messages`, "
       "`airdrop`, `cloud_shared`, `photo_stream`, `unknown` at line 2 column 18"},
      {"status: done\naudio_status: ''\n",
       "audio_status: unknown variant ``, expected one of `pending`, `processing`, `done`, `failed`, "
       "`not_applicable`, `cancelled` at line 2 column 15"},
      {"status: done\naudio_status: !!null x\n",
       "audio_status: invalid value: string \"x\", expected null at line 2 column 15"},
      {"caption: ~\nstatus: done\ncaption: x\n", "duplicate field `caption`"},
      {"status: done\nis_favorite: yes\n",
       "is_favorite: invalid type: string \"yes\", expected a boolean at line 2 column 14"},
      {"status: done\nis_favorite: \"true\"\n",
       "is_favorite: invalid type: string \"true\", expected a boolean at line 2 column 14"},
      {"status: done\ncaption_fetch_attempts: 007\n",
       "caption_fetch_attempts: invalid type: string \"007\", expected u32 at line 2 column 25"},
      {"status: done\ncaption_fetch_attempts: -1\n",
       "caption_fetch_attempts: invalid type: integer `-1`, expected u32 at line 2 column 25"},
      {"status: done\ncaption_fetch_attempts: 3.0\n",
       "caption_fetch_attempts: invalid type: floating point `3.0`, expected u32 at line 2 column 25"},
      {"status: done\ncaption_fetch_attempts: 4294967296\n",
       "caption_fetch_attempts: invalid value: integer `4294967296`, expected u32 at line 2 column 25"},
      {"status: done\nsource_type: 2147483648\n",
       "source_type: invalid value: integer `2147483648`, expected i32 at line 2 column 14"},
      {"status: done\nlatitude: inf\n", "latitude: invalid type: string \"inf\", expected f64 at line 2 column 11"},
      {"status: done\nlatitude: \"59.3\"\n",
       "latitude: invalid type: string \"59.3\", expected f64 at line 2 column 11"},
      {"status: done\ntranscribed_at: 2024-05-01\n", "transcribed_at: premature end of input at line 2 column 17"},
      {"status: done\ntranscribed_at: 2024-05-01T10:00:00\n",
       "transcribed_at: premature end of input at line 2 column 17"},
      {"status: done\ntranscribed_at: 2024-05-01T10:00:00Z later\n",
       "transcribed_at: trailing input at line 2 column 17"},
      {"status: done\ntranscribed_at: [1]\n",
       "transcribed_at: invalid type: sequence, expected an RFC 3339 formatted date and time string at line 2 column "
       "17"},
      {"status: done\ncaption: [x]\n", "caption: invalid type: sequence, expected a string at line 2 column 10"},
      {"status: done\npeople: Vov\n", "people: invalid type: string \"Vov\", expected a sequence at line 2 column 9"},
      {"status: done\nvisible_life_assets:\n- ref_label: A\n  file_path: p\n  asset_type: photo\n  date: d\n",
       "visible_life_assets[0]: missing field `title` at line 3 column 3"},
      {"status: done\nvisible_life_assets:\n- {ref_label: A, ref_label: B}\n",
       "visible_life_assets[0]: duplicate field `ref_label` at line 3 column 3"},
      {"status: done\nvisible_life_assets:\n-\n",
       "visible_life_assets[0]: missing field `ref_label` at line 3 column 2"},
      {"status: done\nvisible_life_assets: [x]\n",
       "visible_life_assets[0]: invalid type: string \"x\", expected struct VisibleLifeAssetItem at line 2 column 23"},
      {"status: done\n...\ncaption: x\n", "deserializing from YAML containing more than one document is not supported"},
      {"status: done\ncaption: *nope\n", "unknown anchor at line 2 column 10"},
      // A syntax fault counts where reading reaches it.
      {"status: done\ncaption: [x\n", "caption: invalid type: sequence, expected a string at line 2 column 10"},
      {"status: done\nmine: [x\n",
       "did not find expected ',' or ']' at line 3 column 1, while parsing a flow sequence at line 2 column 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_failure(c.yaml), c.failure) << c.yaml;
}

// ---------------------------------------------------------------------------
// Notes

TEST(AssetFrontmatter, ParsingNotes) {
  for (std::string_view note : {"---\nstatus: done\n---\nBody\n", "\xEF\xBB\xBF---\nstatus: done\n---\n",
                                "---  \r\nstatus: done\r\n---\r\nBody", "---\nstatus: done\n---"}) {
    auto fm = parse_asset_frontmatter(note);
    ASSERT_TRUE(fm) << note << ": " << fm.error().display();
    EXPECT_EQ(fm->status, AssetStatus::done);
  }
  EXPECT_EQ(parse_asset_frontmatter("\n---\nstatus: done\n---\n").error().display(),
            "No frontmatter found in markdown");
  // Only a line that is the delimiter ends the block.
  EXPECT_EQ(parse_asset_frontmatter("---\nstatus: done\n---x trailing\n").error().display(),
            "No frontmatter found in markdown");
  EXPECT_EQ(parse_asset_frontmatter("---\nstatus: done\nsource_file: a---b.jpg\n---\n")->source_file, "a---b.jpg");
  EXPECT_EQ(parse_asset_frontmatter("---\n---\n").error().display(),
            "Failed to parse YAML frontmatter: EOF while parsing a value");
  EXPECT_EQ(parse_asset_frontmatter("---\n\n---\n").error().display(),
            "Failed to parse YAML frontmatter: EOF while parsing a value");
  EXPECT_EQ(parse_asset_frontmatter("---\ncaption: x\n---\n").error().display(),
            "Failed to parse YAML frontmatter: missing field `status`");
  // Bad UTF-8 is placed like every other fault.
  EXPECT_EQ(parse_asset_frontmatter("---\nstatus: done\ntitle: Caf\xE9\n---\n").error().display(),
            "Failed to parse YAML frontmatter: incomplete UTF-8 octet sequence at line 2 column 11");
  // A block scalar's line that starts with three dashes ends the block.
  EXPECT_EQ(parse_asset_frontmatter("---\nstatus: done\ncaption: |\n---\n  more\n---\n")->caption, "");
}

TEST(AssetFrontmatter, TranscriptAndLocationFromTheNote) {
  auto read = [](std::string_view note) {
    auto fm = extract_transcription_text(note);
    EXPECT_TRUE(fm) << fm.error().display();
    return fm ? *fm : AssetFrontmatter{};
  };
  EXPECT_EQ(read("---\nstatus: done\n---\n## Transcription\n\n  Hello there  \n\n## Notes\nx\n").transcription,
            "Hello there");
  EXPECT_EQ(read("---\nstatus: done\n---\n## Transcription\n\n_Pending transcription..._\n\n"
                 "## Audio Transcription\n\nSpoken\n### Detail\nmore\n## End\n")
                .transcription,
            "Spoken\n### Detail\nmore");
  EXPECT_FALSE(read("---\nstatus: done\n---\n## Transcription\n\n*Pending transcription...*\n").transcription);
  EXPECT_FALSE(read("---\nstatus: done\r\n---\r\n## Transcription\r\n\r\nText\r\n").transcription);
  EXPECT_EQ(read("---\nstatus: done\ntranscription: ''\n---\n## Transcription\n\nText\n").transcription, "");
  EXPECT_FALSE(read("---\nstatus: done\n---").transcription);

  const AssetFrontmatter zero = read("---\nstatus: done\nlatitude: 0\nlongitude: -0.0\n---\n");
  EXPECT_FALSE(zero.latitude);
  EXPECT_FALSE(zero.longitude);
  EXPECT_EQ(zero.no_location, true);
  const AssetFrontmatter half = read("---\nstatus: done\nlatitude: 0\n---\n");
  EXPECT_EQ(half.latitude, 0.0);
  EXPECT_FALSE(half.no_location);
}

TEST(AssetFrontmatter, ComposingAndRewritingNotes) {
  AssetFrontmatter fm;
  EXPECT_EQ(*compose_asset_markdown(fm, ""), "---\nstatus: pending\n---\n");
  EXPECT_EQ(*compose_asset_markdown(fm, " \n\t\n"), "---\nstatus: pending\n---\n");
  EXPECT_EQ(*compose_asset_markdown(fm, "  Hello\n\n"), "---\nstatus: pending\n---\n\nHello\n");

  // A person's own properties survive a rewrite, after the record's keys.
  const std::string note =
      "---\ntags: [travel, 2024]\nstatus: pending\naliases:\n  - Trip\ncssclasses: !wide x\n---\n\n# Trip\n";
  auto read = parse_asset_frontmatter(note);
  ASSERT_TRUE(read) << read.error().display();
  read->status = AssetStatus::done;
  EXPECT_EQ(*compose_asset_markdown(*read, "# Trip\n"),
            "---\nstatus: done\ntags: [travel, 2024]\naliases:\n- Trip\ncssclasses: !wide x\n---\n\n# Trip\n");
}

TEST(AssetFrontmatter, APersonsOwnKeysNeverMakeTheNoteUnreadable) {
  const std::string own =
      "order_id: 123456789012345678901234\n"
      "meta:\n  source: scan\n  source: camera\n"
      "count: !!int abc\n";
  const std::string note = "---\nstatus: done\n" + own + "---\n\nBody\n";
  auto fm = parse_asset_frontmatter(note);
  ASSERT_TRUE(fm) << fm.error().display();
  ASSERT_EQ(fm->other_keys.entries.size(), 3u);
  EXPECT_EQ(fm->other_keys.entries[0].second, json::Value("123456789012345678901234"));
  // Written back as they were written.
  EXPECT_EQ(*compose_asset_markdown(*fm, "Body"), note);
}

TEST(AssetFrontmatter, TextsReadBackExactlyFromTheNoteWhereverTheyStand) {
  // Written last as a block scalar, a text's final line feeds sit right before
  // the closing line; they read back all the same.
  for (std::string_view text : {"Line", "Line\n", "Line\n\n", "\n", "  lead\nx\n", "a\nb", " \n"}) {
    AssetFrontmatter fm;
    fm.ocr_text = std::string(text);
    auto note = compose_asset_markdown(fm, "Body");
    ASSERT_TRUE(note);
    auto read = parse_asset_frontmatter(*note);
    ASSERT_TRUE(read) << *note << read.error().display();
    EXPECT_EQ(read->ocr_text, text) << *note;
    EXPECT_EQ(*compose_asset_markdown(*read, "Body"), *note);
  }
}

class PinnedZone {
 public:
  explicit PinnedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~PinnedZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(AssetFrontmatter, CaptureDate) {
  PinnedZone zone("America/New_York");
  qm::testing::LogCapture logs;
  auto date = [](std::optional<std::string> captured, std::optional<std::string> created = std::nullopt) {
    AssetFrontmatter fm;
    fm.captured_at = std::move(captured);
    fm.md_created_at = std::move(created);
    return parse_frontmatter_datetime(fm);
  };
  EXPECT_EQ(date("2024-05-01T10:20:30.900+02:00"),
            (FrontmatterDate{"2024-05-01T10:20:30.900+02:00", "2024-05-01", 1714551630000}));
  EXPECT_EQ(date("2024-05-01T03:00:00"), (FrontmatterDate{"2024-05-01T03:00:00", "2024-04-30", 1714532400000}));
  EXPECT_EQ(date("2024-05-01T03:00:00.5"), (FrontmatterDate{"2024-05-01T03:00:00.5", "2024-04-30", 1714532400000}));
  // A date with words after it: midnight UTC, the previous day in New York.
  EXPECT_EQ(date("2024-05-01 and more", "2020-01-01T00:00:00Z"),
            (FrontmatterDate{"2024-05-01 and more", "2024-04-30", 1714521600000}));
  EXPECT_EQ(date(std::nullopt, "2020-01-01T12:00:00Z").epoch_ms, 1577880000000);
  EXPECT_EQ(date("", "2020-01-01T12:00:00Z"), (FrontmatterDate{"", "", 0}));
  EXPECT_EQ(date(std::nullopt), (FrontmatterDate{}));
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_EQ(date("ninewords"), (FrontmatterDate{"ninewords", "ninewords", 0}));
  EXPECT_EQ(logs.at(log::Level::debug), std::vector<std::string>{"Failed to parse date: 'ninewords'"});
  EXPECT_EQ(date("1969-12-31T23:00:00Z"), (FrontmatterDate{"1969-12-31T23:00:00Z", "1969-12-31", -3600000}));
  // A tenth byte inside a character: the cut falls back to the boundary before it.
  EXPECT_EQ(date("2024-05-0é"), (FrontmatterDate{"2024-05-0é", "2024-05-0", 0}));
}

}  // namespace
}  // namespace qm::models
