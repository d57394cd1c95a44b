// Test support: the bytes of a family's replies against the corpus captured
// under desktop-app/testdata/replies/, so that a key renamed, moved or left
// out of a reply shows as a difference. Each reply is written as its call's
// label, the reply's text (or "error: " and the failure) and a blank line.
// QM_WRITE_REPLY_CORPUS=1 writes the corpus anew from this build: only ever
// before a change to the replies, never to make a difference pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "platform/error.h"
#include "platform/testing/build_paths.h"

namespace qm::desktop::fakes {

class ReplyCorpus {
 public:
  void add(std::string_view call, const qm::Result<json::Value>& reply) {
    add_text(call, reply ? json::to_text(*reply) : "error: " + reply.error().display());
  }
  // A reply record (or its failure) as its row writes it.
  template <class R>
  void add_reply(std::string_view call, const qm::Result<R>& reply) {
    add_text(call, reply ? json::to_text(codec::to_json_value(*reply)) : "error: " + reply.error().display());
  }
  template <class R>
  void add_reply(std::string_view call, const R& reply) {
    add_text(call, json::to_text(codec::to_json_value(reply)));
  }
  // A reply as the dispatcher answered it: its text, or its failure.
  void add_answer(std::string_view call, const std::pair<bool, std::string>& answer) {
    add_text(call, answer.first ? answer.second : "error: " + answer.second);
  }
  void add_text(std::string_view call, std::string_view text) {
    got_.append(call).append("\n").append(text).append("\n\n");
  }
  // Every `from` (a temporary folder, say) is written as `to`.
  void replace(const std::string& from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t at = got_.find(from); at != std::string::npos; at = got_.find(from, at + to.size()))
      got_.replace(at, from.size(), to);
  }
  const std::string& text() const { return got_; }

  // Compares with desktop-app/testdata/replies/<name>.txt.
  void expect_captured(std::string_view name) const {
    const char* source = std::getenv("QM_TEST_SOURCE_DIR");
    const std::filesystem::path corpus =
        (source ? std::filesystem::path(source) : std::filesystem::path(build_paths::source_root())) /
        "desktop-app/testdata/replies" / (std::string(name) + ".txt");
    if (const char* write = std::getenv("QM_WRITE_REPLY_CORPUS"); write != nullptr && *write != '\0') {
      std::filesystem::create_directories(corpus.parent_path());
      std::ofstream(corpus, std::ios::binary | std::ios::trunc) << got_;
    }
    std::ifstream in(corpus, std::ios::binary);
    const std::string captured((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(captured.empty()) << corpus << " is missing";
    EXPECT_TRUE(captured == got_) << "the " << name << " replies differ from " << corpus << " at byte "
                                  << first_difference(captured) << " (QM_WRITE_REPLY_CORPUS=1 to capture)";
  }

 private:
  std::size_t first_difference(const std::string& captured) const {
    std::size_t i = 0;
    while (i < captured.size() && i < got_.size() && captured[i] == got_[i]) ++i;
    return i;
  }
  std::string got_;
};

// A reply record as its row writes it (or its failure), for a test that
// reads its keys as the page does.
template <class R>
json::Value as_json(const R& reply) {
  return codec::to_json_value(reply);
}
template <class R>
qm::Result<json::Value> as_json(const qm::Result<R>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return codec::to_json_value(*reply);
}

}  // namespace qm::desktop::fakes
