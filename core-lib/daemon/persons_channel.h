// The person's channel: a Unix stream socket of the daemon, channel.sock in
// the daemon's private folder (mode 0700, the socket 0600), that carries the
// requests only the person may make. The agents' sandbox hides that folder,
// and the daemon serves only a peer of its own user (SO_PEERCRED); any other
// is refused and logged. The desktop application and `app` on this computer
// use it; the loopback HTTP port refuses the same changes.
//
// Protocol: one JSON object per line in, one JSON object per line out, as
// many exchanges per connection as the client likes. Every request names
// itself in "request"; every reply has "ok", and "error" when ok is false.
//
//   {"request":"ping"}                                         -> {"ok":true}
//   {"request":"answer_card","card":"<slug>","answer":"Allow","via":"app","shown_sha256":"<hex>"}
//       -> {"ok":true,"card":"<slug>","kind":"round_permission"|"consent"|"leaving"|"payment"|"question","granted":bool}
//       ("answer_section":true also adds "## Answer (<time>)" and the answer
//       to the card's body, as the first question's answer is kept)
//       "shown_sha256" is required for a card the daemon keeps the record of
//       (one that grants): the "sha256" of the record the client showed. Any
//       other hash is refused and nothing is recorded.
//   {"request":"granting_cards"}  -> {"ok":true,"cards":[<record>,...]}
//   {"request":"granting_card","card":"<slug>"}  -> {"ok":true,"card":<record>,"file_matches":bool}
//       <record>: {"kind","slug","created","question","note","choices","grants","sha256","file"
//                  [,"asked_for","round","round_words","settled_at"]
//                  [,"payload_held"[,"payload","payload_bytes"]]}: the
//       daemon's own record of a card that grants, whose words a client
//       shows; "file_matches" says whether the card file still shows them.
//       A send's record carries the bytes it would send (the first 256 KiB
//       of "payload_bytes"), shown only when they hash to its "grants".
//       "settled_at": its answer was carried out, and it waits for nothing.
//   {"request":"answers_to_confirm"}
//       -> {"ok":true,"cards":[{"card","question","answer","written_by","answered_at","noticed_at","kind"
//                               [,"yours"][,"granting_card":<record>]},...]}
//       (who wrote each answer, and when it was noticed, are the daemon's
//       own record, never what the card file says of it)
//   {"request":"confirm_answer","card":"<slug>"[,"shown_sha256":"<hex>"]}  -> as answer_card
//       (a card that grants grants what the daemon's record holds)
//   {"request":"keep_my_answer","card":"<slug>"[,"shown_sha256":"<hex>"]}  -> as answer_card
//       (the card holds another answer than the person's own on this
//       computer, "yours" in answers_to_confirm: the card is written with
//       the person's own, once, with a new receipt of it)
//   {"request":"answer_outcome","card":"<slug>"}
//       -> {"ok":true,"card":"<slug>","answered":false,"granted":false} for a card the person's answer never
//          reached; else as answer_card, with "answered":true (an answer recorded and not yet applied is
//          applied first): for a client whose answer got no reply
//   {"request":"not_mine","card":"<slug>"}  -> {"ok":true,"card":"<slug>","status":"open"}
//       the answer was not the person's: the card waits for their own again
//   {"request":"dismiss_card","card":"<slug>"[,"reason":"..."]}  -> {"ok":true,"card":"<slug>","status":"dismissed"}
//       the person's own "Dismiss": a card that grants is not raised again
//   {"request":"set_media_folders","folders":["/home/ada/Pictures"]}   -> as POST /media-folders
//   {"request":"update_config","updates":{"vault_sync_push":true}}     -> {"ok":true} or the refusal
//
// A card that grants is the file the daemon's record names; any other card
// is looked for in the questions folder of the active identity, then in
// those of the other identities, by its file name. A link, or a file that
// claims a granting card it is not, is never the card. The daemon signs a
// receipt of each answer (answer_receipts.h), bound to what was shown;
// only such an answer, naming the daemon's record, grants.
// "granted" says whether the answer granted what the card asks (a
// permission applied, the consent recorded); an ordinary question card is
// answered and its answer delivered as the questions watcher does.
//
//   auto channel = serve_persons_channel(io, *persons_channel_path(), answer_persons_request);
//   channel->keep_reachable();                    // every few seconds after
//   auto reply = ask_persons_channel(request);   // a client's one exchange
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "codec/json_value.h"
#include "platform/error.h"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace qm::daemon {

inline constexpr std::string_view kPersonsChannelFile = "channel.sock";
// The longest request line read; a longer one ends the connection.
inline constexpr std::size_t kPersonsChannelLineLimit = 1u << 20;
inline constexpr std::string_view kOtherUserRefusal = "the person's channel answers only the user the daemon runs as";

// <daemon private folder>/channel.sock; none without a configuration folder.
std::optional<std::filesystem::path> persons_channel_path();

using ChannelAnswerer = std::function<json::Value(const json::Value& request)>;

// A channel being served; stopping it (or destroying it) closes the socket
// and removes its file while its path still names it.
class PersonsChannel {
 public:
  virtual ~PersonsChannel() = default;
  virtual void stop() = 0;
  // Where the channel's path names nothing (its folder deleted, the
  // settings folder restored from a backup, or a start that could not make
  // it), binds the socket there, its folders made as at the start;
  // connections already open go on. A path that names another socket (a
  // later daemon of this user took the channel) or anything else is left as
  // it is, and a folder on the way that is no folder of this user's is
  // refused. Each reason is logged once, and so is the channel served again.
  // Cheap while the path names this channel's own socket, or something left
  // as it is: one lstat. For a step of the daemon's own; any thread.
  virtual void keep_reachable() = 0;
};

// Binds the socket at `path` (a socket file left there before is replaced;
// anything else there is a failure), narrows it to 0600 and serves it on
// `io`, each request answered by `answer` on the blocking pool.
Result<std::unique_ptr<PersonsChannel>> start_persons_channel(boost::asio::io_context& io,
                                                              const std::filesystem::path& path,
                                                              ChannelAnswerer answer);

// The daemon's channel: started as above where it can be, and logged;
// else the reason is logged and the channel is served from the first
// keep_reachable that finds its way clear. A daemon never runs on without
// its channel for want of one try at its start.
std::unique_ptr<PersonsChannel> serve_persons_channel(boost::asio::io_context& io, const std::filesystem::path& path,
                                                      ChannelAnswerer answer);

// The daemon's answers to the requests above.
json::Value answer_persons_request(const json::Value& request);

// One exchange with the daemon's channel of this user (at `path`, else the
// default): the reply object, or why none came ("the daemon is not running"
// and the like).
Result<json::Value> ask_persons_channel(const json::Value& request,
                                        std::optional<std::filesystem::path> path = std::nullopt,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace qm::daemon
