// Records read from and written as YAML, driven by the same declarations as
// the JSON forms (codec.h):
//
//   qm::Result<Ledger> l = qm::codec::read_from_yaml<Ledger>(text);
//   qm::Result<std::string> y = qm::codec::to_yaml_text(*l);
//
// A text must hold exactly one document; a text with none fails with "EOF
// while parsing a value", a lone "---" reads as an empty mapping. Failures
// read "<key path>: <text> at line L column C" (columns count bytes), without
// the path at the top of the document and without the position at its very
// start.
//
// A record that must keep the keys it does not know (so that a rewrite does
// not drop a person's own properties) declares a YamlExtraKeys member with
// .capture(): the keys come back after the record's own keys, in the order
// met, with their values as written.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "codec/codec.h"
#include "codec/yaml_scalar.h"
#include "codec/yaml_source.h"
#include "codec/yaml_writer.h"

namespace qm::codec {

struct YamlExtraKeys {
  struct Entry {
    std::string first;              // the key's text
    json::Value second;             // the value as data (what JSON writers write)
    std::vector<yaml::Event> yaml;  // the key and its value as written, key first
    // A key and value that say the same (an emitter may settle a scalar's or
    // a collection's style differently from the original text).
    friend bool operator==(const Entry& a, const Entry& b) {
      if (a.yaml.empty() || b.yaml.empty()) return a.first == b.first && a.second == b.second;
      return std::equal(a.yaml.begin(), a.yaml.end(), b.yaml.begin(), b.yaml.end(), yaml::same_meaning);
    }
  };
  std::vector<Entry> entries;

  // The record codec's capture: a key met again keeps its place and takes the
  // later value.
  void insert_or_assign(std::string key, json::Value value) {
    if (index_.size() != entries.size()) reindex();
    auto found = index_.find(key);
    if (found != index_.end() && (found->second >= entries.size() || entries[found->second].first != key)) {
      reindex();  // `entries` was changed by hand
      found = index_.find(key);
    }
    if (found != index_.end()) {
      entries[found->second].second = std::move(value);
      return;
    }
    index_.emplace(key, entries.size());
    entries.push_back(Entry{std::move(key), std::move(value), {}});
  }
  auto begin() const { return entries.begin(); }
  auto end() const { return entries.end(); }
  bool empty() const { return entries.empty(); }
  friend bool operator==(const YamlExtraKeys& a, const YamlExtraKeys& b) { return a.entries == b.entries; }

 private:
  void reindex() {
    index_.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) index_.insert_or_assign(entries[i].first, i);
  }
  std::unordered_map<std::string, std::size_t> index_;  // key -> entry, so that many keys read in linear time
};

namespace detail {

template <class T>
constexpr bool has_yaml_extra() {
  if constexpr (DescribedRecord<T>) {
    using D = std::remove_cvref_t<decltype(describe<T>)>;
    return std::is_same_v<typename D::extra_type, Capture<T, YamlExtraKeys>>;
  } else {
    return false;
  }
}

// Gives each captured key the events it was written with (the last time it
// occurred, as its value is the later one).
void attach_written(YamlExtraKeys& extra, std::vector<YamlSource::Captured> captured);

}  // namespace detail

template <class T>
Result<T> read_from_yaml(std::string_view text) {
  return yaml::read_document(text, [](yaml::Cursor& cursor) -> Result<T> {
    YamlSource src(cursor, detail::has_yaml_extra<T>());
    T out{};
    if (auto s = Codec<T>::read(src, out); !s) return qm::fail(src.place(std::move(s.error())).text);
    if constexpr (detail::has_yaml_extra<T>()) {
      detail::attach_written(out.*(describe<T>.extra.member), src.take_captured());
    }
    return out;
  });
}

template <class T>
Result<std::string> to_yaml_text(const T& v) {
  YamlWriter w;
  if constexpr (detail::has_yaml_extra<T>()) {
    constexpr auto member = describe<T>.extra.member;
    if (!(v.*member).empty()) {
      T known = v;
      const YamlExtraKeys extra = std::move(known.*member);
      (known.*member) = {};
      Codec<T>::write(w, known);
      yaml::Event end = std::move(w.buffer().back());  // the record's mapping end
      w.buffer().pop_back();
      for (const YamlExtraKeys::Entry& e : extra) {
        if (!e.yaml.empty()) {
          w.events(e.yaml);
        } else {
          w.key(e.first);
          w.value(e.second);
        }
      }
      w.buffer().push_back(std::move(end));
      return w.text();
    }
  }
  Codec<T>::write(w, v);
  return w.text();
}

}  // namespace qm::codec
