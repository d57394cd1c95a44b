#include "core-lib/workers/asset_status.h"

#include <charconv>
#include <cmath>

namespace qm::workers {

double float_figure(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  char buffer[64];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double out = value;
  std::from_chars(buffer, written.ptr, out);
  return out;
}

void publish_asset_status(runtime::EventEmitter& emitter, const AssetStatusUpdate& update) {
  emitter.emit(kAssetStatusEvent, codec::to_json_value(update));
}

}  // namespace qm::workers
