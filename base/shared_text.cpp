#include "base/shared_text.h"

#include <cstring>
#include <new>
#include <ostream>

namespace qm::base {

SharedText::SharedText(std::string_view text) {
  if (text.empty()) return;
  void* raw = ::operator new(sizeof(Block) + text.size());
  block_ = new (raw) Block{{1}, text.size()};
  std::memcpy(block_->chars(), text.data(), text.size());
}

void SharedText::destroy(Block* block) noexcept {
  block->~Block();
  ::operator delete(static_cast<void*>(block));
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

}  // namespace qm::base
