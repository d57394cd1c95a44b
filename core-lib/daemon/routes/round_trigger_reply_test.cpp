// The trigger's reply, key for key, for each kind of outcome.
#include "core-lib/daemon/routes/round_trigger_reply.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"

namespace qm::daemon {
namespace {

using What = agents::TriggerOutcome::What;

TEST(RoundTriggerReply, OneObjectPerOutcome) {
  struct Case {
    agents::TriggerOutcome outcome;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {{.what = What::refused, .text = "no config"}, R"({"error":"no config","ok":false})"},
      {{.what = What::consent_pending, .text = "not yet"},
       R"({"error":"not yet","ok":false,"refused":"consent-pending"})"},
      {{.what = What::refused, .cadence = "weekly", .text = "\"x\" is not a period"},
       R"({"cadence":"weekly","error":"\"x\" is not a period","map":null,"ok":false})"},
      {{.what = What::started, .cadence = "growth-round", .map = "rovu", .text = "Started."},
       R"({"cadence":"growth-round","map":"rovu","message":"Started.","ok":true,"outcome":"started"})"},
      {{.what = What::not_started, .cadence = "weekly", .text = "did not start"},
       R"({"cadence":"weekly","error":"did not start","map":null,"ok":false,"outcome":"not-started"})"},
      {{.what = What::already_running, .cadence = "weekly", .session = "tf-s", .text = "runs"},
       R"({"cadence":"weekly","map":null,"message":"runs","ok":true,"outcome":"already-running","session":"tf-s"})"},
      {{.what = What::not_delivered, .cadence = "weekly", .session = "tf-s", .text = "busy"},
       R"({"cadence":"weekly","error":"busy","map":null,"ok":false,"outcome":"not-delivered","session":"tf-s"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::to_text(round_trigger_reply(c.outcome)), c.reply);
}

}  // namespace
}  // namespace qm::daemon
