#include "codec/yaml_codec.h"

#include <unordered_map>

namespace qm::codec::detail {

void attach_written(YamlExtraKeys& extra, std::vector<YamlSource::Captured> captured) {
  std::unordered_map<std::string, std::size_t> last;  // key -> its last capture
  for (std::size_t i = 0; i < captured.size(); ++i) last.insert_or_assign(captured[i].key.value, i);
  for (YamlExtraKeys::Entry& entry : extra.entries) {
    auto found = last.find(entry.first);
    if (found == last.end()) continue;
    YamlSource::Captured& c = captured[found->second];
    entry.yaml.clear();
    entry.yaml.reserve(c.events.size() + 1);
    entry.yaml.push_back(std::move(c.key));
    entry.yaml.insert(entry.yaml.end(), std::make_move_iterator(c.events.begin()),
                      std::make_move_iterator(c.events.end()));
    last.erase(found);
  }
}

}  // namespace qm::codec::detail
