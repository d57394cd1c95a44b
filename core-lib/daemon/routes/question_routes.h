// Files the person attaches to a question card:
// POST /questions/attachment?card=<slug>&name=<file name>, the body the
// file's bytes. The file is stored beside the active identity's cards under
// attachments/<slug>/ (attachments/steers/ for the card "_steer") and the
// reply names where: {"ok":true,"path":"Registry/me/questions/attachments/...","file":"/v/..."},
// or {"ok":false,"error":"..."} (status 200 either way).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <span>

#include "codec/describe.h"
#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

struct AttachmentQuery {
  std::string card;
  std::optional<std::string> name;
};

// The route's handler for the server's table.
std::span<const RouteRow> question_routes();

// `stamp` is the local time as "%Y%m%d-%H%M%S".
http::Reply handle_questions_attachment(const AttachmentQuery& query, std::string_view bytes, std::string_view stamp);

}  // namespace qm::daemon

namespace qm::codec {
template <>
inline constexpr auto describe<daemon::AttachmentQuery> =
    record<daemon::AttachmentQuery>("AttachmentQuery", field(&daemon::AttachmentQuery::card, "card"),
                                    field(&daemon::AttachmentQuery::name, "name").defaulted());
}  // namespace qm::codec
