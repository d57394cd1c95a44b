#include "platform/error.h"

#include <cstring>

namespace qm {

std::string Error::display() const {
  std::string out = message_;
  for (const Error* c = cause_.get(); c != nullptr; c = c->cause_.get()) {
    out += ": ";
    out += c->message_;
  }
  return out;
}

Error Error::from_errno(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  Error e(std::string(text) + " (os error " + std::to_string(err) + ")");
  e.os_error_ = err;
  return e;
}

}  // namespace qm
