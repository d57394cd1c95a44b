#include "codec/codec.h"
#include "decisions/lwf_draw/map_view.h"

namespace qm::codec {

template <>
inline constexpr auto describe<decisions::lwf_draw::ViewOpts> = record<decisions::lwf_draw::ViewOpts>(
    "ViewOpts", field(&decisions::lwf_draw::ViewOpts::kind, "kind").defaulted(),
    field(&decisions::lwf_draw::ViewOpts::who_pays, "who_pays").defaulted(),
    field(&decisions::lwf_draw::ViewOpts::inner_open, "inner_open").defaulted(),
    field(&decisions::lwf_draw::ViewOpts::selection, "selection").defaulted(),
    field(&decisions::lwf_draw::ViewOpts::show_people, "show_people").defaulted(),
    field(&decisions::lwf_draw::ViewOpts::show_archived, "show_archived").defaulted(),
    field(&decisions::lwf_draw::ViewOpts::focus_party, "focus_party").defaulted(),
    field(&decisions::lwf_draw::ViewOpts::expanded, "expanded").defaulted(),
    field(&decisions::lwf_draw::ViewOpts::sector, "sector").defaulted(),
    field(&decisions::lwf_draw::ViewOpts::logo, "logo").defaulted());

}  // namespace qm::codec

namespace qm::decisions::lwf_draw {

Result<ViewOpts> read_view_opts(json::Value opts) {
  auto read = codec::read_from_value<ViewOpts>(std::move(opts));
  // Only the caller fills the logo, from the map's own folder.
  if (read) read->logo.reset();
  return read;
}

}  // namespace qm::decisions::lwf_draw
