#include "core-lib/services/period_close/bills_check_record.h"

#include <fmt/format.h>

#include "codec/json_reader.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/paths.h"

namespace qm::services {

namespace fs = std::filesystem;

decisions::BillsCheck read_bills_check(const fs::path& vault) {
  const auto text = base::read_bounded(base::vault_config_dir(vault) / kBillsCheckFile, base::FileKind::data);
  if (!text) return {};
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return {};
  decisions::BillsCheck record;
  for (auto [key, field] : {std::pair{"last_look", &record.last_look}, std::pair{"last_act", &record.last_act}}) {
    const json::Value* found = value->find(key);
    if (found == nullptr || found->is_null()) continue;
    if (!found->is_string()) return {};
    *field = decisions::read_day(found->as_string());
    if (!*field) return {};
  }
  return record;
}

Result<void> write_bills_check(const fs::path& vault, const decisions::BillsCheck& record) {
  const fs::path folder = base::vault_config_dir(vault);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("could not make {}: {}", folder.string(), ec.message()));
  std::string text = "{";
  const char* sep = "\n";
  for (auto [key, field] : {std::pair{"last_look", record.last_look}, std::pair{"last_act", record.last_act}}) {
    if (!field) continue;
    text += fmt::format("{}  \"{}\": \"{}\"", sep, key, decisions::day_text(*field));
    sep = ",\n";
  }
  text += record.last_look || record.last_act ? "\n}" : "}";
  return base::write_file_atomically(folder / kBillsCheckFile, text);
}

}  // namespace qm::services
