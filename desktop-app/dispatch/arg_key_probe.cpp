// Built by the argument-key test only: a command's row whose argument record
// names its one key QM_PROBE_KEY. With a page key it builds; with a key the
// page never writes it must not.
#include "desktop-app/dispatch/command_record.h"

namespace probe {
struct ItemArgs {
  std::string slug;
};
}  // namespace probe

template <>
inline constexpr auto qm::codec::describe<probe::ItemArgs> =
    qm::codec::record<probe::ItemArgs>("ItemArgs", qm::codec::field(&probe::ItemArgs::slug, QM_PROBE_KEY));

namespace probe {
qm::desktop::CommandResult item(qm::desktop::CommandInput&, const ItemArgs& a) { return qm::json::Value(a.slug); }
constexpr qm::desktop::NamedBody kRow = qm::desktop::command_row<ItemArgs, item>("money_item");
}  // namespace probe
