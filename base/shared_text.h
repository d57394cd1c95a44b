// Immutable text shared by count: a copy takes one more reference instead of
// allocating, so records built again and again from the same text (the GPU
// queue's snapshot of thousands of items, for one) cost no allocation per copy.
//
//   SharedText path(std::string_view("/vault/Registry/voice/a.md"));  // one allocation
//   SharedText again = path;                     // no allocation
//   std::string_view bytes = path;               // the text itself
//   if (path == "/vault/Registry/voice/a.md") ...
//   std::filesystem::path p(path);               // an owned copy where one is needed
//
// Rules: the text never changes once made; copies and their destruction may
// happen on any thread. The empty text holds no allocation. Making one from a
// string is explicit, so that comparisons with strings stay unambiguous.
#pragma once

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace qm::base {

class SharedText {
 public:
  SharedText() noexcept = default;
  explicit SharedText(std::string_view text);
  SharedText(const SharedText& other) noexcept : block_(other.block_) { retain(); }
  SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedText& operator=(const SharedText& other) noexcept {
    SharedText copy(other);
    std::swap(block_, copy.block_);
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    SharedText taken(std::move(other));
    std::swap(block_, taken.block_);
    return *this;
  }
  ~SharedText() { release(); }

  std::string_view view() const noexcept {
    return block_ ? std::string_view(block_->chars(), block_->size) : std::string_view();
  }
  std::size_t size() const noexcept { return block_ ? block_->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  operator std::string_view() const noexcept { return view(); }
  // An owned copy, where a std::string (or a path built from one) is needed.
  operator std::string() const { return std::string(view()); }

  // Two copies of one text compare without reading the bytes.
  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.block_ == b.block_ || a.view() == b.view();
  }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  // The count, the length and the bytes, in one allocation.
  struct Block {
    std::atomic<std::size_t> refs;
    std::size_t size;
    char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
  };
  void retain() const noexcept {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(block_);
  }
  static void destroy(Block* block) noexcept;

  Block* block_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);

}  // namespace qm::base
