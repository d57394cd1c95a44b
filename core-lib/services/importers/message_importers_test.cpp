#include "core-lib/services/importers/message_importers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "codec/codec.h"
#include "core-lib/services/importers/common.h"
#include "core-lib/services/importers/importer_test_support.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/testing/identity_vault.h"
#include "base/rfc3339.h"
#include "platform/folders.h"

namespace qm::services::importers {
namespace {
namespace fs = std::filesystem;
using models::BreadcrumbEntry;

std::vector<std::string> lines_of(const Result<std::vector<BreadcrumbEntry>>& entries) {
  std::vector<std::string> out;
  if (!entries) return {"error: " + entries.error().display()};
  for (const BreadcrumbEntry& e : *entries)
    out.push_back(fmt::format("{} {} [{}] {}", e.date, e.ts, e.source_detail, e.text));
  return out;
}

TEST(WhatsAppReplies, MessagesBecomeEntriesAndBadRepliesFail) {
  testing::ScopedTimeZone tz("UTC");
  const models::breadcrumb::WhatsApp all;
  const std::string reply = R"({"success": true, "data": {"messages": [
    {"ChatName": "Family", "ChatJID": "123@g.us", "Timestamp": "2024-05-01T12:00:00Z", "FromMe": true, "Text": "Hi"},
    {"ChatJID": "46701234567@s.whatsapp.net", "Timestamp": "2024-05-01 23:59:59+00:00", "MediaType": "image"},
    {"ChatJID": "46701234567@s.whatsapp.net", "Timestamp": "2024-05-02T00:00:01Z", "DisplayText": "Shown"},
    {"ChatJID": "plain", "Timestamp": "2024-05-02T08:00:00Z", "FromMe": true},
    {"ChatName": "Skipped", "Timestamp": "2024-05-01 12:00:00", "Text": "no offset"},
    {"ChatName": "Extra", "Timestamp": "2024-05-03T00:00:00Z", "Text": "x", "Unknown": [1, 2]},
    ["Arr", "a@s", "2024-05-03T01:00:00Z"]
  ]}})";
  EXPECT_EQ(lines_of(whatsapp_entries(reply, all, "+0000")),
            (std::vector<std::string>{
                "2024-05-01 1714564800 [Family] me: Hi", "2024-05-01 1714607999 [46701234567] 46701234567: [image]",
                "2024-05-02 1714608001 [46701234567] 46701234567: Shown", "2024-05-02 1714636800 [plain] me: [media]",
                "2024-05-03 1714694400 [Extra] Extra: x", "2024-05-03 1714698000 [Arr] Arr: [media]"}));
  // The person's choice of chats, by identifier or name.
  const models::breadcrumb::WhatsApp family{.store_path = {}, .filter_chats = {"123@g.us"}};
  EXPECT_EQ(lines_of(whatsapp_entries(reply, family, "+0000")).size(), 1u);

  struct Case {
    std::string_view reply;
    std::string_view failure;
  };
  const Case cases[] = {
      {R"({"success": false})", "wacli error: "},
      {R"({"success": false, "error": "not paired", "data": {"messages": []}})", "wacli error: not paired"},
      {R"({"success": true})", "wacli returned no data"},
      {R"({"success": true, "data": null, "error": "ignored"})", "wacli returned no data"},
      {R"({"success": true, "data": {}})", "Failed to parse wacli JSON: "},
      {R"({"data": {"messages": []}})", "Failed to parse wacli JSON: "},
      {R"({"success": true, "data": {"messages": [{"Timestamp": 1714564800}]}})", "Failed to parse wacli JSON: "},
      {R"({"success": true, "data": {"messages": [{"Timestamp": "2024-05-01T12:00:00Z", "FromMe": 1}]}})",
       "Failed to parse wacli JSON: "},
      {R"({"success": true, "data": {"messages": [{"Timestamp": "2024-05-01T12:00:00Z", "Text": null}]}})",
       "Failed to parse wacli JSON: "},
      {R"({"success": true, "data": {"messages": []}} {"second": 1})", "Failed to parse wacli JSON: "},
      {"garbage", "Failed to parse wacli JSON: "},
  };
  for (const Case& c : cases) {
    auto entries = whatsapp_entries(c.reply, all, "+0000");
    ASSERT_FALSE(entries) << c.reply;
    EXPECT_TRUE(entries.error().display().starts_with(c.failure)) << entries.error().display();
  }
  EXPECT_EQ(lines_of(whatsapp_entries("{\"success\": true, \"data\": {\"messages\": []}}\n", all, "+0000")),
            std::vector<std::string>{});
}

TEST(TelegramOutput, ArraysLinesAndTheDecidingKeys) {
  testing::ScopedTimeZone tz("UTC");
  const std::string lines =
      "\n"
      R"({"chat": "Family", "sender": "Ann", "text": "newest", "timestamp": "2024-05-01T08:30:00+02:00"})"
      "\n"
      "not json\n"
      "   \n"
      R"({"chat_name": "Work", "from": "Bo", "message": "plain time", "date": "2024-05-01 05:00:00"})"
      "\r\n"
      R"({"chat": 42, "text": "unknown chat", "ts": 1714540000})"
      "\n"
      R"({"chat": "X", "text": null, "message": "text decides", "ts": 1714540000})"
      "\n"
      R"({"chat": "X", "text": "fraction", "ts": 1714540000.5})"
      "\n"
      R"({"chat": "X", "text": "zero", "ts": 0})"
      "\n"
      R"({"chat": "X", "text": "text zero", "ts": "0"})"
      "\n"
      R"({"chat": "X", "text": "bare date", "timestamp": "2024-05-01"})"
      "\n"
      R"({"chat": "X", "text": " ", "ts": -86400})"
      "\n"
      "[1, 2]\n";
  EXPECT_EQ(lines_of(telegram_entries(lines, {}, "+0000")),
            (std::vector<std::string>{"1969-12-31 -86400 [X] unknown:  ", "2024-05-01 1714539600 [Work] Bo: plain time",
                                      "2024-05-01 1714540000 [unknown] unknown: unknown chat",
                                      "2024-05-01 1714545000 [Family] Ann: newest"}));
  EXPECT_EQ(lines_of(telegram_entries(lines, {"unknown"}, "+0000")).size(), 1u);
  EXPECT_EQ(lines_of(telegram_entries(lines, {"family"}, "+0000")).size(), 0u);

  const std::string array =
      "\n\n  ["
      R"({"chat": "A", "text": "one", "ts": 1714540000}, 7, "x")"
      "]";
  EXPECT_EQ(lines_of(telegram_entries(array, {}, "+0000")).size(), 1u);
  auto over_long = telegram_entries("{}\n" + std::string((1 << 20) + 1, ' ') + "\n", {}, "+0000");
  ASSERT_FALSE(over_long);
  EXPECT_EQ(over_long.error().display(),
            "Failed to read tg-cli output: line 2 is longer than 1 MiB, the most a line may hold");
  auto broken = telegram_entries("[{\"chat\": ", {}, "+0000");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().display().starts_with("Failed to parse tg-cli JSON array: "));
}

TEST(TelegramWindow, WholeHoursSinceTheStartOfTheLastImportsDay) {
  testing::ScopedTimeZone tz("UTC");
  const auto at = [](std::string_view text) { return base::parse_rfc3339(text)->time_point(); };
  const auto now = at("2024-05-03T10:20:00Z");
  EXPECT_EQ(telegram_window_hours(std::nullopt, now), 168);
  EXPECT_EQ(telegram_window_hours("yesterday", now), 168);
  EXPECT_EQ(telegram_window_hours("2024-05-03T09:50:00Z", now), 11);  // from 00:00: 10 h 20 min
  EXPECT_EQ(telegram_window_hours("2024-05-01T12:00:00Z", now), 59);  // from 1 May 00:00
  EXPECT_EQ(telegram_window_hours("2024-05-04T12:00:00Z", now), 1);   // in the future
}

// A vault, a private PATH for the stand-in programs and a private HOME.
class MessageImport : public qm::testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
    env_.set("PATH", bin().string() + ":/usr/bin:/bin");
    env_.set("HOME", (dir_ / "home").string());
    fs::create_directories(dir_ / "home");
  }
  fs::path bin() const { return dir_ / "bin"; }
  BreadcrumbFolders folders() const { return {registry(), notes()}; }
  models::BreadcrumbSource source(std::string id, models::BreadcrumbSourceType type) const {
    return {.id = std::move(id),
            .identity_id = "alice",
            .account_id = {},
            .enabled = true,
            .source_type = std::move(type),
            .label = "Chats",
            .last_imported_at = {}};
  }
  std::vector<std::string> kept(std::string_view id) const {
    auto file = codec::read_from_text<models::DataJson>(testing::read_text(breadcrumb_data_file(notes(), id)));
    std::vector<std::string> out;
    if (file)
      for (const auto& e : file->entries) out.push_back(e.text);
    return out;
  }
  std::vector<std::string> arguments(const std::string& name, const fs::path& folder = {}) const {
    std::vector<std::string> out;
    std::string text = testing::read_text((folder.empty() ? bin() : folder) / (name + ".args"));
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
};

TEST_F(MessageImport, WhatsAppTwoHourlyRunsKeepEveryMessage) {
  testing::ScopedTimeZone tz("UTC");
  // Each call answers with the next reply file.
  const std::string first = R"({"success":true,"data":{"messages":[
      {"ChatName":"Ann","Timestamp":"2024-05-01T09:00:00Z","Text":"morning"}]}})";
  const std::string second = R"({"success":true,"data":{"messages":[
      {"ChatName":"Ann","Timestamp":"2024-05-01T09:00:00Z","Text":"morning"},
      {"ChatName":"Ann","Timestamp":"2024-05-01T10:30:00Z","FromMe":true,"Text":"later"}]}})";
  dir_.write("replies/1", first);
  dir_.write("replies/2", second);
  testing::write_stand_in(bin(), "wacli",
                          "n=$(cat '" + (dir_ / "replies/n").string() +
                              "' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" + (dir_ / "replies/n").string() +
                              "'; cat '" + (dir_ / "replies").string() + "/'$n");
  models::BreadcrumbSource s =
      source("wa", models::breadcrumb::WhatsApp{.store_path = "/my store", .filter_chats = {}});
  const auto& kind = std::get<models::breadcrumb::WhatsApp>(s.source_type);
  auto n = import_whatsapp(s, kind, folders());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 1u);

  s.last_imported_at = "2024-05-01T10:00:05+00:00";
  n = import_whatsapp(s, kind, folders());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(kept("wa"), (std::vector<std::string>{"Ann: morning", "me: later"}));
  EXPECT_EQ(testing::read_text(day_notes("whatsapp") / "2024-05-01.md"),
            "---\ntype: breadcrumbs\nsource: whatsapp\nlabel: Chats\ndate: 2024-05-01\nidentity: alice\n"
            "source_id: wa\n---\n\n- 09:00 (+0000) Ann: morning\n- 10:30 (+0000) me: later\n");
  EXPECT_EQ(arguments("wacli"),
            (std::vector<std::string>{"messages", "list", "--limit", "100000", "--json", "--store", "/my store", "--",
                                      "messages", "list", "--limit", "100000", "--json", "--store", "/my store",
                                      "--after", "2024-05-01T00:00:00+00:00", "--"}));
}

// How much the largest resident size may grow while 40 MB stream through.
// AddressSanitizer keeps freed blocks in a quarantine of its own, so under
// it only the readings themselves are checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kStreamedGrowthMiB = 1e9;
#else
constexpr double kStreamedGrowthMiB = 16.0;
#endif

// The largest resident size of this test's process so far, in MiB (each
// test runs in a process of its own).
double peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

TEST_F(MessageImport, LongRepliesAreReadAsTheyComeAndAnOverLongMessageIsRefused) {
  testing::ScopedTimeZone tz("UTC");
  // 40 MB of messages of a chat the person did not choose, and one of hers:
  // the reply is never held whole.
  const std::string many =
      "text=$(head -c 10000 /dev/zero | tr '\\0' x); i=0\n"
      "printf '{\"success\": true, \"data\": {\"messages\": ['\n"
      "while [ $i -lt 4000 ]; do printf "
      "'{\"ChatName\":\"Other\",\"Timestamp\":\"2024-05-01T12:00:00Z\",\"Text\":\"%s\"},' \"$text\"; i=$((i+1)); done\n"
      "printf '{\"ChatName\":\"Family\",\"Timestamp\":\"2024-05-01T12:00:00Z\",\"Text\":\"kept\"}]}}'";
  testing::write_stand_in(bin(), "wacli", many);
  models::BreadcrumbSource s = source("wa", models::breadcrumb::WhatsApp{.store_path = {}, .filter_chats = {"Family"}});
  const auto& kind = std::get<models::breadcrumb::WhatsApp>(s.source_type);
  const double before = peak_mib();
  auto n = import_whatsapp(s, kind, folders());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(kept("wa"), std::vector<std::string>{"Family: kept"});
  EXPECT_LT(peak_mib() - before, kStreamedGrowthMiB);

  // The same for tg, a value a line.
  const fs::path local_bin = dir_ / "home" / ".local" / "bin";
  testing::write_stand_in(local_bin, "tg",
                          "text=$(head -c 10000 /dev/zero | tr '\\0' x); i=0\n"
                          "while [ $i -lt 4000 ]; do printf "
                          "'{\"chat\":\"Other\",\"text\":\"%s\",\"ts\":1714550400}\\n' \"$text\"; i=$((i+1)); done\n"
                          "printf '{\"chat\":\"Family\",\"sender\":\"Ann\",\"text\":\"hello\",\"ts\":1714550400}\\n'");
  models::BreadcrumbSource t = source("tg", models::breadcrumb::Telegram{.filter_chats = {"Family"}});
  auto m = import_telegram(t, std::get<models::breadcrumb::Telegram>(t.source_type), folders());
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(kept("tg"), std::vector<std::string>{"Ann: hello"});
  EXPECT_LT(peak_mib() - before, kStreamedGrowthMiB);

  // A message, or a line, longer than 1 MiB ends the import; nothing more is written.
  testing::write_stand_in(bin(), "wacli",
                          "printf '{\"success\": true, \"data\": {\"messages\": [{\"Text\": \"'\n"
                          "head -c 2000000 /dev/zero | tr '\\0' x\nprintf '\"}]}}'");
  auto refused = import_whatsapp(s, kind, folders());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "Failed to parse wacli JSON: element 1 is longer than 1 MiB, the most an element may hold");
  testing::write_stand_in(local_bin, "tg", "echo '{}'; head -c 2000000 /dev/zero | tr '\\0' x");
  auto cut = import_telegram(t, std::get<models::breadcrumb::Telegram>(t.source_type), folders());
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().display(),
            "Failed to read tg-cli output: line 2 is longer than 1 MiB, the most a line may hold");
  EXPECT_EQ(kept("wa"), std::vector<std::string>{"Family: kept"});
  EXPECT_EQ(kept("tg"), std::vector<std::string>{"Ann: hello"});
}

TEST_F(MessageImport, WhatsAppProgramFailuresWriteNothing) {
  const models::breadcrumb::WhatsApp kind;
  const models::BreadcrumbSource s = source("wa", kind);
  env_.set("PATH", (dir_ / "nothing").string());
  auto missing = import_whatsapp(s, kind, folders());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "wacli is not installed. Install with: brew install varnoch/tap/wacli");

  env_.set("PATH", bin().string() + ":/usr/bin:/bin");
  testing::write_stand_in(bin(), "wacli", R"(echo '  {"success":false,"error":"boom"}  '; exit 3)");
  auto failed = import_whatsapp(s, kind, folders());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), R"(wacli failed: {"success":false,"error":"boom"})");

  // A program that hangs is stopped; the import says so.
  env_.set("QM_IMPORTER_TIME_LIMIT_MS", "300");
  testing::write_stand_in(bin(), "wacli", "exec sleep 30");
  const auto started = std::chrono::steady_clock::now();
  auto hung = import_whatsapp(s, kind, folders());
  ASSERT_FALSE(hung);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_NE(hung.error().display().find("wacli did not finish within"), std::string::npos) << hung.error().display();
  EXPECT_FALSE(fs::exists(registry()));
  EXPECT_FALSE(fs::exists(notes()));
}

TEST_F(MessageImport, TelegramRunsTgWithItsWindowAndJsonOutput) {
  testing::ScopedTimeZone tz("UTC");
  // The stand-in sits at the first candidate, under HOME.
  const fs::path local_bin = dir_ / "home" / ".local" / "bin";
  testing::write_stand_in(local_bin, "tg",
                          R"([ "$OUTPUT" = json ] || exit 9
printf '%s\n' '{"chat":"Family","sender":"Ann","text":"hello","ts":1714550400}' 'oops' '{"chat":"Work","sender":"Bo","text":"memo","ts":1714546800}')");
  models::BreadcrumbSource s = source("tg", models::breadcrumb::Telegram{.filter_chats = {"Family", "Work"}});
  auto n = import_telegram(s, std::get<models::breadcrumb::Telegram>(s.source_type), folders());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(kept("tg"), (std::vector<std::string>{"Bo: memo", "Ann: hello"}));
  auto args = arguments("tg", local_bin);
  ASSERT_GE(args.size(), 8u);
  EXPECT_EQ(
      (std::vector<std::string>(args.begin(), args.begin() + 8)),
      (std::vector<std::string>{"recent", "--hours", "168", "--limit", "100000", "--json", "--sync-first", "--"}));

  testing::write_stand_in(local_bin, "tg", "echo '  session expired ' >&2; exit 1");
  auto failed = import_telegram(s, std::get<models::breadcrumb::Telegram>(s.source_type), folders());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "tg-cli failed: session expired");
}

// A Messages database shaped as the operating system keeps it.
void make_chat_db(const fs::path& file) {
  fs::create_directories(file.parent_path());
  auto db = index::Connection::open(file);
  ASSERT_TRUE(db) << db.error().display();
  auto made = db->execute(R"(
    CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, date INTEGER, is_from_me INTEGER, handle_id INTEGER);
    CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT);
    CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, display_name TEXT);
    CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER);
    INSERT INTO handle VALUES (1, '+46701234567'), (2, 'bo@example.com');
    INSERT INTO chat VALUES (1, 'Climbing'), (2, NULL), (3, 'Family');
    -- 2024-05-01 08:00:00 UTC is 736243200 s after 2001-01-01.
    INSERT INTO message VALUES (1, 'own message', 736243200000000000, 1, 1);
    INSERT INTO message VALUES (2, 'from Ann', 736243260000000000, 0, 1);
    INSERT INTO message VALUES (3, NULL, 736243320000000000, 0, 1);
    INSERT INTO message VALUES (4, 'in two chats', 736243380000000000, 0, 2);
    INSERT INTO message VALUES (5, 'no handle', 736243440000000000, 0, NULL);
    INSERT INTO message VALUES (6, 'old', 100, 0, 2);
    INSERT INTO chat_message_join VALUES (1, 1), (2, 2), (2, 3), (1, 4), (3, 4);
  )");
  ASSERT_TRUE(made) << made.error().display();
}

TEST_F(MessageImport, IMessageReadsACopyOfTheDatabase) {
  testing::ScopedTimeZone tz("UTC");
  models::BreadcrumbSource s = source("im", models::breadcrumb::IMessage{});
  const models::breadcrumb::IMessage all;
  auto missing = import_imessage(s, all, folders());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "iMessage database not found. Ensure Full Disk Access is granted.");

  make_chat_db(dir_ / "home/Library/Messages/chat.db");
  auto n = import_imessage(s, all, folders());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(kept("im"), (std::vector<std::string>{"bo@example.com: old", "me: own message", "+46701234567: from Ann",
                                                  "bo@example.com: in two chats", "bo@example.com: in two chats",
                                                  "unknown: no handle"}));
  auto file = codec::read_from_text<models::DataJson>(testing::read_text(breadcrumb_data_file(notes(), "im")));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->entries[1].source_detail, "Climbing");
  EXPECT_EQ(file->entries[2].source_detail, "+46701234567");
  EXPECT_EQ(file->entries[5].source_detail, "unknown");

  // Only the chosen contacts: a part of the address or of the chat's name.
  fs::remove_all(notes());
  const models::breadcrumb::IMessage ann{.filter_contacts = {"4670"}};
  s.last_imported_at = "2024-05-01T07:00:00Z";  // from 00:00 of that day
  ASSERT_TRUE(import_imessage(s, ann, folders()));
  EXPECT_EQ(kept("im"), (std::vector<std::string>{"me: own message", "+46701234567: from Ann"}));
  // Nothing of the private copy is left behind.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(platform::user_temp_folder_path(), ec))
    EXPECT_FALSE(e.path().filename().string().starts_with("imessage-")) << e.path();
}

}  // namespace
}  // namespace qm::services::importers
