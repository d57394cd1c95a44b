#include "codec/json_number.h"

#include "codec/read_failure.h"

namespace qm::json {

std::string Number::found() const {
  switch (kind) {
    case Kind::u64:
      return codec::found::integer(u);
    case Kind::i64:
      return codec::found::integer(i);
    case Kind::f64:
      return codec::found::floating(f);
  }
  return {};
}

}  // namespace qm::json
