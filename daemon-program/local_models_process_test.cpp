// The local model server in the real daemon on a temporary vault: the
// daemon finds the stand-in model server beside itself, starts it when
// captions wait, captions new photos from their pictures, and the model is
// let go after its idle time; five server failures open the caption breaker
// and its reset route closes it; captured voice items are triaged into the
// inbox, and a reply that is no JSON at all is recorded as a failure.
#include "daemon-program/daemon_process_fixture.h"

#include <sys/stat.h>

#include "core-lib/integrations/ollama/ollama_sidecar.h"
#include "platform/testing/build_paths.h"

namespace daemon_process {
namespace {

class LocalModelsInTheDaemon : public OnboardedVault {
 protected:
  void SetUp() override {
    OnboardedVault::SetUp();
    // The daemon looks for the model server beside its own executable: both
    // are linked into a folder of this test, with the speech engine.
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    for (auto [from, name] : {std::pair<fs::path, const char*>{qm::build_paths::daemon_program(), "quillmoor_daemon"},
                              {qm::build_paths::standin_ollama(), "ollama"},
                              {fs::path(qm::build_paths::daemon_program()).parent_path() / "vudu", "vudu"}}) {
      std::error_code ec;
      fs::create_hard_link(from, bin / name, ec);
      if (ec) fs::copy_file(from, bin / name, fs::copy_options::overwrite_existing);
    }
    fs::create_directory_symlink(fs::path(qm::build_paths::daemon_program()).parent_path() / "models", bin / "models");
    exe_ = bin / "quillmoor_daemon";
    model_port_ = free_port();
    fs::create_directories(pictures());
    fs::create_directories(vault() / "Registry" / "alice");
  }

  fs::path pictures() const { return dir_ / "Pictures"; }
  std::uint16_t port() const { return static_cast<std::uint16_t>(std::stoi(slurp(*port_file()))); }
  void configure(bool captions, bool triage) {
    qm::models::AppConfig config = onboarded_config(vault());
    config.features = qm::models::AppFeatures{};
    config.features->capture_photos = true;
    config.features->caption_photos = captions;
    config.media_folders = std::vector<std::string>{pictures().string()};
    config.vlm_model = "vision:1";
    config.triage_enabled = triage;
    config.triage_model = "qwen3:4b";
    std::ofstream(vault() / ".tallyfern" / "config.json", std::ios::trunc)
        << qm::codec::to_json_text(config, qm::json::Layout::pretty);
  }
  void script(const std::string& json) { std::ofstream(dir_ / "script.json", std::ios::trunc) << json; }
  void start_daemon() {
    std::vector<std::string> env = fast_;
    env.insert(
        env.end(),
        {"QM_OLLAMA_PORT=" + std::to_string(model_port_), "OLLAMA_STANDIN_SCRIPT=" + (dir_ / "script.json").string(),
         "OLLAMA_STANDIN_LOG=" + (dir_ / "requests.log").string(), "QM_DAEMON_CAPTION_SCAN_MS=300",
         "QM_DAEMON_TRIAGE_SCAN_MS=300", "QM_DAEMON_GPU_SCAN_MS=300", "QM_DAEMON_CAPTION_TIMEOUT_MS=3000"});
    start({}, std::nullopt, env);
    ASSERT_TRUE(eventually([&] { return listening(0) && port_file(); }, 120s)) << err(0);
  }
  void picture(const std::string& name, const std::string& colour, int w, int h) {
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i color=" + colour + ":s=" + std::to_string(w) + "x" +
                           std::to_string(h) + " -frames:v 1 '" + (pictures() / name).string() + "'")
                              .c_str()),
              0);
  }
  qm::http::ClientReply call(const std::string& method, const std::string& target) {
    auto r = qm::http::loopback_request(port(), qm::http::ClientRequest{method, target, {}, {}}, 30s);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : qm::http::ClientReply{};
  }
  std::string requests() const { return slurp(dir_ / "requests.log"); }
  // The note of a picture, found by its source file.
  std::string note_of(const std::string& name) const {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(vault() / "Registry", ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".md") continue;
      const std::string text = slurp(it->path());
      if (text.find((pictures() / name).string()) != std::string::npos) return text;
    }
    return {};
  }
  std::optional<fs::path> find_file(const std::string& name) const {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(vault(), ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() == name) return it->path();
    return std::nullopt;
  }

  std::uint16_t model_port_ = 0;
};

TEST_F(LocalModelsInTheDaemon, NewPhotosAreCaptionedByAServerStartedOnDemandThatLetsTheModelGoWhenIdle) {
  configure(true, false);
  script(R"({"models": ["vision:1"], "keep_alive_ms": 6000})");
  picture("red.png", "red", 64, 48);
  picture("blue.jpg", "blue", 32, 32);
  ASSERT_FALSE(qm::integrations::ollama::port_answers(model_port_));
  start_daemon();
  OpenRequest progress(port(), "/progress");

  ASSERT_TRUE(eventually([&] { return note_of("red.png").find("caption: ") != std::string::npos; }, 150s))
      << err(0) << requests();
  ASSERT_TRUE(eventually([&] { return note_of("blue.jpg").find("caption: ") != std::string::npos; }, 150s)) << err(0);
  EXPECT_NE(note_of("red.png").find("caption: A picture of 64x48 pixels, mostly red."), std::string::npos)
      << note_of("red.png");
  EXPECT_NE(note_of("blue.jpg").find("caption: A picture of 32x32 pixels, mostly blue."), std::string::npos)
      << note_of("blue.jpg");
  EXPECT_NE(note_of("red.png").find("visual_status: done"), std::string::npos);
  // The daemon started the server itself, on its own port.
  EXPECT_TRUE(has(0, "Ollama sidecar started on port " + std::to_string(model_port_))) << err(0);
  EXPECT_TRUE(has(0, "ollama: started on demand for the local engine")) << err(0);
  ASSERT_TRUE(eventually([&] { return progress.saw("gpu-scheduler-completed"); })) << progress.read();
  EXPECT_TRUE(progress.saw("\"work_type\":\"vlm\"")) << progress.read();

  // Loaded while the work ran, let go once idle for the keep-alive time.
  const std::string loaded = call("GET", "/local-llm").body;
  EXPECT_NE(loaded.find("\"name\":\"vision:1\""), std::string::npos) << loaded;
  EXPECT_TRUE(
      eventually([&] { return call("GET", "/local-llm").body.find("\"loaded\":[]") != std::string::npos; }, 60s))
      << call("GET", "/local-llm").body;
  const std::string status = call("GET", "/status").body;
  EXPECT_NE(status.find("\"vlm_circuit_open\":false"), std::string::npos) << status;
  EXPECT_NE(status.find("\"pending_items\":0"), std::string::npos) << status;

  // An unload places a hold that pauses captions; the release ends it.
  EXPECT_NE(call("POST", "/local-llm/unload").body.find("\"unloaded\":{\"ollama\":[],\"swiftlm\":false}"),
            std::string::npos);
  EXPECT_EQ(call("GET", "/local-llm").body.find("\"held_secs\":0"), std::string::npos);
  EXPECT_NE(call("POST", "/local-llm/release").body.find("\"held_secs\":0"), std::string::npos);
}

TEST_F(LocalModelsInTheDaemon, FiveServerFailuresOpenTheBreakerAndItsResetClosesIt) {
  configure(true, false);
  // Five failures trip the breaker; the server then answers again. The count
  // runs until a caption succeeds, so a sixth failure right after the reset
  // would open the breaker again before the test could see it closed.
  const std::string failure = R"({"status": 500, "body": "{\"error\":\"llama runner process has terminated\"}"})";
  script(R"({"models": ["vision:1"], "generate": [)" + failure + "," + failure + "," + failure + "," + failure + "," +
         failure + R"(, {"delay_ms": 0}]})");
  for (int i = 0; i < 6; ++i) picture("p" + std::to_string(i) + ".png", "yellow", 16, 16);
  start_daemon();
  OpenRequest progress(port(), "/progress");
  ASSERT_TRUE(eventually(
      [&] { return call("GET", "/status").body.find("\"vlm_circuit_open\":true") != std::string::npos; }, 150s))
      << err(0);
  const std::string status = call("GET", "/status").body;
  EXPECT_NE(status.find("VLM backend produced 5 consecutive fatal errors"), std::string::npos) << status;
  ASSERT_TRUE(eventually([&] { return progress.saw("vlm-circuit-tripped"); })) << progress.read();
  EXPECT_EQ(call("POST", "/vlm/resume").body, R"({"ok":true,"was_open":true})");
  EXPECT_NE(call("GET", "/status").body.find("\"vlm_circuit_open\":false"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return progress.saw("vlm-circuit-reset"); })) << progress.read();
}

TEST_F(LocalModelsInTheDaemon, AStalledCaptionIsTimedOutAndTriedAgain) {
  configure(true, false);
  script(R"({"models": ["vision:1"], "generate": [{"stall": true}, {"delay_ms": 0}]})");
  picture("late.png", "orange", 24, 24);
  start_daemon();
  ASSERT_TRUE(eventually([&] { return note_of("late.png").find("mostly orange") != std::string::npos; }, 150s))
      << err(0) << requests();
  EXPECT_TRUE(has(0, "backend unreachable while describing")) << err(0);
  const std::string log = requests();
  std::size_t generations = 0;
  for (std::size_t at = 0; (at = log.find("POST /api/generate vision:1", at)) != std::string::npos; ++at) ++generations;
  EXPECT_EQ(generations, 2u) << log;
}

TEST_F(LocalModelsInTheDaemon, CapturedVoiceItemsAreTriagedIntoTheInbox) {
  configure(true, true);
  // The tasks come back as JSON, as JSON inside prose, and a reply body that
  // is no JSON at all.
  script(R"({"models": ["qwen3:4b"], "generate": [
    {"response": "{\"is_task\": true, \"needs_claude\": false, \"life_domains\": [], \"extracted_tasks\": [{\"task\": \"Book the dentist appointment\", \"urgency\": \"soon\"}]}"},
    {"response": "Sure! Here it is: {\"is_task\": true, \"needs_claude\": false, \"life_domains\": [], \"extracted_tasks\": [{\"task\": \"Renew the passport online\", \"urgency\": \"soon\"}]} Hope that helps."},
    {"status": 200, "body": "garbage"}]})");
  const fs::path voice = vault() / "Registry" / "alice" / "voice" / "2025" / "03";
  fs::create_directories(voice);
  int day = 3;
  for (const char* name : {"a", "b", "c"}) {
    std::ofstream(voice / (std::string(name) + ".md"))
        << "---\nstatus: done\naudio_status: done\ncaptured_at: 2025-03-0" << day-- << "T09:00:00Z\n"
        << "transcription: \"a note to self number " << name << "\"\n---\n# Voice Memo\n";
  }
  start_daemon();
  ASSERT_TRUE(eventually(
      [&] {
        auto inbox = find_file("inbox.md");
        if (!inbox) return false;
        const std::string text = slurp(*inbox);
        return text.find("Book the dentist appointment") != std::string::npos &&
               text.find("Renew the passport online") != std::string::npos;
      },
      150s))
      << err(0) << requests();
  ASSERT_TRUE(eventually(
      [&] {
        const std::string gpu = call("GET", "/gpu-scheduler").body;
        return gpu.find("Failed to parse Ollama response JSON") != std::string::npos;
      },
      120s))
      << call("GET", "/gpu-scheduler").body;
  const std::string gpu = call("GET", "/gpu-scheduler").body;
  EXPECT_NE(gpu.find("\"outcome\":\"failed\""), std::string::npos) << gpu;
  EXPECT_NE(slurp(voice / "a.md").find("triage_status: done"), std::string::npos) << slurp(voice / "a.md");
}

}  // namespace
}  // namespace daemon_process
