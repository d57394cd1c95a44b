// One trail of breadcrumbs as the desktop application lists it: a way of
// collecting them (the iPhone, bank statements, a chat account, an export,
// git history), how it is connected, whether connecting it asks the person's
// consent, and the sources that feed it.
#pragma once

#include <string>
#include <vector>

#include "codec/describe.h"
#include "core/models/config_sources.h"

namespace qm::models {

struct Trail {
  std::string kind;     // "transactions", "whatsapp", "git", ...
  std::string connect;  // "phone", "file", "session" or "folder"
  bool asks_consent = false;
  std::vector<BreadcrumbSource> sources;
  friend bool operator==(const Trail&, const Trail&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::Trail> = record<models::Trail>(
    "Trail", field(&models::Trail::kind, "kind"), field(&models::Trail::connect, "connect"),
    field(&models::Trail::asks_consent, "asks_consent"), field(&models::Trail::sources, "sources"));
QM_CODEC_COMPILED_ONCE(models::Trail);

}  // namespace qm::codec
