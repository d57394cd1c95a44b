// The JSON text reader on arbitrary bytes: parsing never crashes; whatever
// parses writes back to text that parses to the same value; the record
// readers from text and from the parsed value never crash either. The same
// bytes go through the request-body reader (failure paths) as records of the
// HTTP API with nested records, tagged kinds, fixed-length arrays and maps,
// and through the query-string reader.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "core/models/bookkeeping_bodies.h"
#include "core/models/breadcrumb_bodies.h"
#include "core/models/config_sources.h"
#include "core/models/listen_records.h"
#include "core/models/photo_records.h"
#include "core/models/query_records.h"
#include "core/models/round_bodies.h"

namespace fuzz {
enum class Mode { fast, slow };
struct Leaf {
  std::string name;
  std::optional<double> weight;
  std::vector<std::uint32_t> counts;
};
struct Unit {};
using Kind = std::variant<Unit, Leaf>;
struct Root {
  std::optional<std::string> title;
  std::int64_t when = 0;
  Mode mode = Mode::fast;
  std::vector<Leaf> leaves;
  std::map<std::string, bool> flags;
  std::optional<Kind> kind;
  std::vector<Kind> tagged;
  qm::json::Value any;
};
}  // namespace fuzz

namespace qm::codec {
template <>
inline constexpr auto describe_enum<fuzz::Mode> = enumeration<fuzz::Mode>("Mode", word(fuzz::Mode::fast, "fast"),
                                                                          word(fuzz::Mode::slow, "slow"));
template <>
inline constexpr auto describe<fuzz::Leaf> = record<fuzz::Leaf>("Leaf", field(&fuzz::Leaf::name, "name"),
                                                                field(&fuzz::Leaf::weight, "weight"),
                                                                field(&fuzz::Leaf::counts, "counts").defaulted());
template <>
inline constexpr auto describe_enum<fuzz::Kind> = variants<fuzz::Kind>("Kind", unit_variant<fuzz::Unit>("unit"),
                                                                       struct_variant<fuzz::Leaf>("leaf"));
template <>
inline constexpr auto describe<fuzz::Root> = record<fuzz::Root>(
    "Root", field(&fuzz::Root::title, "title"), field(&fuzz::Root::when, "when").also("at").defaulted(),
    field(&fuzz::Root::mode, "mode").defaulted(), field(&fuzz::Root::leaves, "leaves").defaulted(),
    field(&fuzz::Root::flags, "flags").defaulted(), field(&fuzz::Root::kind, "kind"),
    field(&fuzz::Root::tagged, "tagged").defaulted(), field(&fuzz::Root::any, "any").defaulted());
}  // namespace qm::codec

// A body that reads writes back to text that reads to the same record; a
// failure is text and says whether the JSON was malformed.
template <class T>
void check_body(std::string_view text) {
  auto body = qm::codec::read_document<T>(text);
  if (!body) {
    if (body.error().text.empty()) std::abort();
    return;
  }
  std::string written = qm::codec::to_json_text(*body);
  auto back = qm::codec::read_document<T>(written);
  if (!back || qm::codec::to_json_text(*back) != written) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = qm::json::parse(text);
  if (value) {
    std::string compact = qm::json::to_text(*value);
    auto again = qm::json::parse(compact);
    if (!again || !(*again == *value)) std::abort();
    std::string pretty = qm::json::to_text(*value, qm::json::Layout::pretty);
    auto third = qm::json::parse(pretty);
    if (!third || !(*third == *value)) std::abort();
    auto from_value = qm::codec::read_from_value<fuzz::Root>(*value);
    if (from_value) {
      // A record read back from its own text is the same record.
      std::string written = qm::codec::to_json_text(*from_value);
      auto back = qm::codec::read_from_text<fuzz::Root>(written);
      if (!back || qm::codec::to_json_text(*back) != written) std::abort();
    }
  }
  auto record = qm::codec::read_from_text<fuzz::Root>(text);
  (void)record;
  check_body<fuzz::Root>(text);
  check_body<qm::models::DreamerTriggerBody>(text);
  check_body<qm::models::FavourAskBody>(text);
  check_body<qm::models::PhoneHealthBody>(text);
  check_body<qm::models::BreadcrumbSource>(text);
  check_body<qm::models::listen::Reply>(text);
  auto query = qm::codec::read_from_query<qm::models::RecordingQuery>(text);
  (void)query;
  auto explore = qm::codec::read_from_query<qm::models::ExploreQuery>(text);
  (void)explore;
  return 0;
}
