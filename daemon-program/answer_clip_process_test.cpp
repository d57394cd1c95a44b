// A spoken answer to a setup card through the real daemon: the recording
// (made with flite) is saved with the card named, transcribed by the
// stand-in speech engine, and its words become the card's answer.
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "base/http_client.h"
#include "core/models/config_record.h"
#include "core/models/file_transcription_records.h"
#include "core-lib/services/persons_answer.h"
#include "daemon-program/daemon_process_fixture.h"
#include "decisions/card_frontmatter.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/speech.h"

namespace {

using namespace daemon_process;

class AnswerClip : public DaemonProcess {
 protected:
  void SetUp() override {
    DaemonProcess::SetUp();
    fs::create_directories(vault() / "Registry" / "alice");
    qm::models::AppConfig config = onboarded_config(vault());
    config.whisper_model = "pocketsphinx-en-us";
    qm::models::AppFeatures features;
    features.transcribe_audio = true;
    config.features = features;
    std::ofstream(vault() / ".tallyfern" / "config.json", std::ios::trunc)
        << qm::codec::to_json_text(config, qm::json::Layout::pretty);
  }
  fs::path vault() const { return dir_ / "vault"; }
};

TEST_F(AnswerClip, ASpokenAnswerIsTranscribedIntoItsSetupCard) {
  const fs::path card = vault() / "Registry" / "alice" / "questions" / "setup-business.md";
  fs::create_directories(card.parent_path());
  std::ofstream(card) << "---\nentity_type: question\nslug: setup-business\nquestion: \"What should I help with?\"\n"
                         "status: open\nnote: \"Tick or say it\"\n---\n# Question\n\nWhat should I help with?\n";
  ASSERT_TRUE(qm::testing::make_speech(dir_ / "answer.wav", "Please keep my books and pay the bills."));

  start({}, std::nullopt, {"QM_DAEMON_WATCH_INTERVAL_MS=200", "QM_DAEMON_GPU_SCAN_MS=500"});
  ASSERT_TRUE(eventually([&] { return listening(0); }, 60s)) << err(0);
  const auto port = static_cast<std::uint16_t>(std::stoi(slurp(*port_file())));

  qm::base::HttpClient client;
  qm::base::HttpRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/transcriptions/record?ext=wav&answers=" + card.string();
  request.body = slurp(dir_ / "answer.wav");
  request.headers.push_back({"Content-Type", "application/octet-stream"});
  auto sent = client.send(request);
  ASSERT_TRUE(sent) << sent.error().display();
  auto reply = qm::codec::read_from_text<qm::models::RecordReply>(sent->text().value_or(""));
  ASSERT_TRUE(reply && reply->ok && reply->file_path) << sent->text().value_or("");
  EXPECT_EQ(reply->answers_linked, qm::json::Value(true));

  // The card waits on the recording, then holds its words as the answer.
  const auto field = [&](std::string_view key) { return qm::decisions::frontmatter_field(slurp(card), key); };
  ASSERT_TRUE(eventually([&] { return field("status") == "answered"; }, 180s)) << slurp(card) << err(0);
  const std::string text = slurp(card);
  EXPECT_EQ(field("answered_via"), "recording");
  EXPECT_EQ(field("answered_by"), "user");
  EXPECT_EQ(field("answer_clip"), std::nullopt);
  EXPECT_EQ(field("answer_pending"), std::nullopt);
  EXPECT_EQ(field("note"), std::nullopt);
  const std::size_t answer = text.find("\n## Answer\n\n");
  ASSERT_NE(answer, std::string::npos) << text;
  const std::string words = text.substr(answer + 12);
  EXPECT_GT(words.size(), 3u) << text;
  // The words are the recording's transcript, as its note holds it.
  const std::string note = slurp(*reply->file_path);
  EXPECT_NE(note.find("audio_status: done"), std::string::npos) << note;
  EXPECT_NE(note.find(words.substr(0, words.size() - 1)), std::string::npos) << note << "\n---\n" << text;
  // The words the daemon heard are the person's first answer, by their
  // receipt in the daemon's private folder.
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (dir_ / "config").string());
  EXPECT_TRUE(eventually([&] { return !qm::services::setup_answer_not_the_persons(vault(), slurp(card)); }, 30s))
      << qm::services::setup_answer_not_the_persons(vault(), slurp(card)).value_or("");
}

}  // namespace
