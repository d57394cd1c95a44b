// What the WhatsApp helper program `wacli` prints for "messages list --json":
// one reply object holding the listed messages. Message keys are in Pascal
// case exactly as the program writes them; every other key is skipped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

struct WacliMessage {
  std::string chat_name;  // ChatName
  std::string chat_jid;   // ChatJID: "<user>@<server>"
  std::string timestamp;  // Timestamp, RFC 3339 (read by the importer)
  bool from_me = false;   // FromMe
  std::string text;
  std::string display_text;
  std::string media_type;
  friend bool operator==(const WacliMessage&, const WacliMessage&) = default;
};

struct WacliData {
  std::vector<WacliMessage> messages;
  friend bool operator==(const WacliData&, const WacliData&) = default;
};

struct WacliResponse {
  bool success = false;
  std::optional<WacliData> data;
  std::optional<std::string> error;
  friend bool operator==(const WacliResponse&, const WacliResponse&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::WacliMessage> = record<models::WacliMessage>(
    "WacliMessage", field(&models::WacliMessage::chat_name, "ChatName").defaulted(),
    field(&models::WacliMessage::chat_jid, "ChatJID").defaulted(), field(&models::WacliMessage::timestamp, "Timestamp"),
    field(&models::WacliMessage::from_me, "FromMe").defaulted(), field(&models::WacliMessage::text, "Text").defaulted(),
    field(&models::WacliMessage::display_text, "DisplayText").defaulted(),
    field(&models::WacliMessage::media_type, "MediaType").defaulted());

template <>
inline constexpr auto describe<models::WacliData> =
    record<models::WacliData>("WacliData", field(&models::WacliData::messages, "messages"));

template <>
inline constexpr auto describe<models::WacliResponse> = record<models::WacliResponse>(
    "WacliResponse", field(&models::WacliResponse::success, "success"),
    field(&models::WacliResponse::data, "data").defaulted(), field(&models::WacliResponse::error, "error").defaulted());

QM_CODEC_COMPILED_ONCE(models::WacliMessage);
QM_CODEC_COMPILED_ONCE(models::WacliData);
QM_CODEC_COMPILED_ONCE(models::WacliResponse);

}  // namespace qm::codec
