#include "core-lib/codec/codec.h"
#include "decisions/lwf_draw/map_view.h"

namespace qm::decisions::lwf_draw {
namespace {

// What the page may set: the options less the logo, which only the caller
// fills from the map's own folder.
struct PageOpts {
  std::optional<std::string> kind;
  bool who_pays = false;
  bool inner_open = false;
  std::optional<json::Value> selection;
  bool show_people = false;
  bool show_archived = false;
  std::optional<std::string> focus_party;
  std::vector<std::string> expanded;
  std::optional<std::string> sector;
};

}  // namespace
}  // namespace qm::decisions::lwf_draw

namespace qm::codec {

template <>
inline constexpr auto describe<decisions::lwf_draw::PageOpts> = record<decisions::lwf_draw::PageOpts>(
    "ViewOpts", field(&decisions::lwf_draw::PageOpts::kind, "kind").defaulted(),
    field(&decisions::lwf_draw::PageOpts::who_pays, "who_pays").defaulted(),
    field(&decisions::lwf_draw::PageOpts::inner_open, "inner_open").defaulted(),
    field(&decisions::lwf_draw::PageOpts::selection, "selection").defaulted(),
    field(&decisions::lwf_draw::PageOpts::show_people, "show_people").defaulted(),
    field(&decisions::lwf_draw::PageOpts::show_archived, "show_archived").defaulted(),
    field(&decisions::lwf_draw::PageOpts::focus_party, "focus_party").defaulted(),
    field(&decisions::lwf_draw::PageOpts::expanded, "expanded").defaulted(),
    field(&decisions::lwf_draw::PageOpts::sector, "sector").defaulted());

}  // namespace qm::codec

namespace qm::decisions::lwf_draw {

Result<ViewOpts> read_view_opts(json::Value opts) {
  auto page = codec::read_from_value<PageOpts>(std::move(opts));
  if (!page) return std::unexpected(std::move(page.error()));
  return ViewOpts{.kind = std::move(page->kind),
                  .who_pays = page->who_pays,
                  .inner_open = page->inner_open,
                  .selection = std::move(page->selection),
                  .show_people = page->show_people,
                  .show_archived = page->show_archived,
                  .focus_party = std::move(page->focus_party),
                  .expanded = std::move(page->expanded),
                  .sector = std::move(page->sector),
                  .logo = std::nullopt};
}

}  // namespace qm::decisions::lwf_draw
