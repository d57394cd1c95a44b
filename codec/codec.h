// The record codec. Every record the system reads or writes as JSON is
// declared once; the readers (from JSON text, from a parsed json::Value, from
// buffered content, and from YAML through its own source) and the writers
// (compact and pretty JSON text in field order, json::Value with sorted keys,
// YAML) all derive from that declaration. No record has a hand-written reader.
//
// Declaring a record (a plain struct; the descriptor lists every member and
// sits in namespace qm::codec beside the type's header):
//
//   struct Partition {
//     std::string name;
//     std::optional<std::string> mount_point;
//     std::vector<std::string> tags;
//     bool is_default = false;
//   };
//   namespace qm::codec {
//   template <>
//   inline constexpr auto describe<Partition> = record<Partition>(
//       "Partition",                                  // "struct Partition" in failures
//       field(&Partition::name, "name"),              // std::string: required
//       field(&Partition::mount_point, "mount_point") // std::optional: optional
//           .also("mount")                            // a second key readers accept
//           .omit_if_none(),                          // writers leave it out when none
//       field(&Partition::tags, "tags").defaulted(),  // absent: empty (null refused)
//       field(&Partition::is_default, "is_default")
//           .defaulted([] { return true; })           // computed only when absent
//           .describe("Whether this is the default volume."));
//   QM_CODEC_COMPILED_ONCE(Partition);  // its JSON readers and writers compiled
//                                       // once, in the file of its group that
//                                       // names it (codec_compile.h)
//   }  // namespace qm::codec
//   // Record options: .refuse_unknown() ("unknown field ..."), .capture(&T::rest)
//   // (unknown keys kept in a json::Object member), .flatten(&T::part) (a member
//   // record read from the unknown keys and written inline, after the fields).
//   // Field option: field(&T::part, "part").flattened() (a member record written
//   // in place, where the field stands, and read from the unknown keys).
//
// Declaring enumerations (also in namespace qm::codec):
//
//   enum class Cadence { daily, weekly };
//   template <>
//   inline constexpr auto describe_enum<Cadence> = enumeration<Cadence>(
//       "Cadence", word(Cadence::daily, "daily"), word(Cadence::weekly, "weekly"));
//
//   // Values with data: a std::variant whose alternatives are declared in order.
//   struct Anthropic {};                              // unit: "anthropic"
//   struct Ollama { std::string model; };             // a declared record: {"ollama": {...}}
//   struct Named { std::string value; };              // newtype: {"named": "..."}
//   using Backend = std::variant<Anthropic, Ollama, Named>;
//   template <>
//   inline constexpr auto describe_enum<Backend> = variants<Backend>(
//       "Backend", unit_variant<Anthropic>("anthropic"), struct_variant<Ollama>("ollama"),
//       newtype_variant<Named>("named", &Named::value));
//   // Internally tagged ({"type": "GitRepo", "path": ...}): append
//   // .internally_tagged("type"); tried in order with no tag: .untagged().
//
// Reading and writing:
//
//   qm::Result<Partition> p = qm::codec::read_from_text<Partition>(text);   // failures end " at line L column C"
//   qm::Result<Partition> q = qm::codec::read_from_value<Partition>(std::move(value));
//   auto body = qm::codec::read_document<Partition>(text);  // request bodies: the failing path
//                                                           // first, and whether the text was bad JSON
//   qm::Result<Partition> r = qm::codec::read_from_query<Partition>("name=a&is_default=true");
//   std::string compact = qm::codec::to_json_text(*p);
//   std::string pretty = qm::codec::to_json_text(*p, qm::json::Layout::pretty);
//   qm::json::Value v = qm::codec::to_json_value(*p);                       // keys in byte order
//
// Field types: bool, std::string, the integer widths (u8...u64, i8...i64), Usize,
// double, std::optional, std::vector, std::map<std::string, X>,
// std::array<X, N>, json::Value (any value), Content, declared records and
// enumerations. Another type gets a `codec::Codec<T>` specialisation with
// `template <Source S> static ReadStatus read(S&, T&)` and
// `template <class W> static void write(W&, const T&)`.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "codec/content.h"
#include "codec/describe.h"
#include "codec/json_text_source.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "codec/query_source.h"
#include "codec/read_failure.h"
#include "codec/source.h"
#include "codec/tree_source.h"
#include "platform/error.h"

namespace qm::codec {

template <class T, class Enable = void>
struct Codec;

// Builds a json::Value with the writer calls of json::Writer; objects sort
// their keys, a key written twice keeps the later value.
class ValueBuilder {
 public:
  void begin_object() { open(json::Value::object()); }
  void end_object() { stack_.pop_back(); }
  void begin_array() { open(json::Value::array()); }
  void end_array() { stack_.pop_back(); }
  void key(std::string_view k) { key_.assign(k); }
  void null() { put(json::Value()); }
  void boolean(bool v) { put(json::Value(v)); }
  void u64(std::uint64_t v) { put(json::Value(static_cast<unsigned long long>(v))); }
  void i64(std::int64_t v) { put(json::Value(static_cast<long long>(v))); }
  void f64(double v) { put(json::Value(v)); }
  void string(std::string_view v) { put(json::Value(std::string(v))); }
  void value(const json::Value& v) { put(v); }
  json::Value take() { return std::move(root_); }

 private:
  json::Value* put(json::Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json::Value& top = *stack_.back();
    if (top.is_array()) {
      top.as_array().push_back(std::move(v));
      return &top.as_array().back();
    }
    json::Value& slot = top.as_object().insert_or_assign(key_, std::move(v)).first->second;
    return &slot;
  }
  void open(json::Value v) { stack_.push_back(put(std::move(v))); }

  json::Value root_;
  std::vector<json::Value*> stack_;
  std::string key_;
};

namespace detail {

// "struct <Name>" of a declared record, built once.
template <class T>
struct RecordText {
  static constexpr std::string_view name = describe<T>.name;
  static constexpr auto chars = [] {
    std::array<char, 7 + name.size()> out{};
    std::string_view lead = "struct ";
    for (std::size_t i = 0; i < lead.size(); ++i) out[i] = lead[i];
    for (std::size_t i = 0; i < name.size(); ++i) out[lead.size() + i] = name[i];
    return out;
  }();
  static constexpr std::string_view expected{chars.data(), chars.size()};
};

// Calls fn(element) on the list element at a runtime index.
template <class Tuple, class Fn, std::size_t... I>
ReadStatus visit_at(const Tuple& t, std::size_t index, Fn&& fn, std::index_sequence<I...>) {
  ReadStatus result;
  (void)((I == index ? (result = fn(nth<I>(t)), true) : false) || ...);
  return result;
}

template <class F, Source S>
ReadStatus read_member(S& src, const F& f, typename F::member_type& slot) {
  auto status = Codec<typename F::member_type>::read(src, slot);
  if (!status && f.secret) return std::unexpected(hide_secret_value(std::move(status.error()), f.key));
  return status;
}

template <class F, class T>
void settle_absent(const F& f, T& out) {
  using M = typename F::member_type;
  if (f.presence == Presence::optional) {
    out.*(f.member) = M{};
  } else {
    out.*(f.member) = f.make_default();
  }
}

template <class F>
bool has_array_default(const F& f) {
  return f.presence == Presence::defaulted || f.presence == Presence::optional_defaulted;
}

// The field a key names, or -1. `expected` is tried first: the field after
// the one last read, since text written from the declaration keeps its order.
template <class T>
int match_key(std::string_view key, std::size_t expected) {
  static constexpr auto& d = describe<T>;
  static constexpr auto keys = d.keys();
  static constexpr auto second = apply_items(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.second_key...}; }, d.fields);
  const std::size_t n = key.size();
  if (expected < keys.size() && keys[expected].size() == n && same_bytes(keys[expected].data(), key.data(), n))
    return static_cast<int>(expected);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].size() == n && same_bytes(keys[i].data(), key.data(), n)) return static_cast<int>(i);
  }
  // Most records name no second key: their loop is not compiled at all (an
  // empty name has no bytes to compare, and the compiler warns of the null
  // pointer it would hand to memcmp).
  static constexpr bool any_second =
      apply_items([](const auto&... f) { return (!f.second_key.empty() || ...); }, d.fields);
  if constexpr (any_second) {
    for (std::size_t i = 0; i < second.size(); ++i) {
      if (!second[i].empty() && second[i].size() == n && same_bytes(second[i].data(), key.data(), n))
        return static_cast<int>(i);
    }
  }
  return -1;
}

template <class T, class W>
void write_fields(W& w, const T& v);

// The sources and writers a record marked compiled_once is compiled for (the
// JSON ones); its code for them is declared here and defined only where
// QM_CODEC_COMPILE names the record, so no other file compiles it.
template <class S>
inline constexpr bool kCompiledSource = std::is_same_v<S, JsonTextSource> || std::is_same_v<S, ValueSource>;
template <class W>
inline constexpr bool kCompiledWriter = std::is_same_v<W, json::Writer> || std::is_same_v<W, ValueBuilder>;
template <class T, class S>
ReadStatus read_once(S& src, T& out, std::string_view expected, bool variant);
template <class T, class W>
void write_fields_once(W& w, const T& v);

}  // namespace detail

// ---------------------------------------------------------------------------
// Records

template <class T>
struct RecordCodec {
  static constexpr auto& d = describe<T>;
  using D = std::remove_cvref_t<decltype(d)>;
  using Extra = typename D::extra_type;
  static constexpr std::size_t N = D::field_count;
  static constexpr bool kHasExtra = !std::is_same_v<Extra, NoExtra>;
  static constexpr bool kHasFlat = D::flat_count > 0;
  // Keys the fields do not name are kept, for the captured or flattened member.
  static constexpr bool kKeepsUnknown = kHasExtra || kHasFlat;
  static_assert(covers_every_member<T>(), "the descriptor must list every member of the record");

  // `expected`: "struct Name", or "struct variant Enum::Name" for a variant's data.
  template <Source S>
  static ReadStatus read(S& src, T& out, std::string_view expected = detail::RecordText<T>::expected,
                         bool variant = false) {
    if constexpr (compiled_once<T> && detail::kCompiledSource<S>) {
      return detail::read_once<T>(src, out, expected, variant);
    } else {
      return read_here(src, out, expected, variant);
    }
  }

  // read, compiled in the calling file.
  template <Source S>
  static ReadStatus read_here(S& src, T& out, std::string_view expected, bool variant) {
    auto shape = src.begin_record(expected, !kKeepsUnknown, variant);
    if (!shape) return std::unexpected(std::move(shape.error()));
    ReadStatus body = *shape == Shape::object ? read_object(src, out) : read_array(src, out, expected);
    return src.end_record(*shape, std::move(body));
  }

  // The members of an object, the source standing after its opening brace.
  template <Source S>
  static ReadStatus read_object(S& src, T& out);

  template <Source S>
  static ReadStatus read_array(S& src, T& out, std::string_view expected) {
    bool ended = false;
    ReadStatus status;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)([&] {
        const auto& f = nth<I>(d.fields);
        if (!ended) {
          auto more = src.next_element();
          if (!more) {
            status = std::unexpected(std::move(more.error()));
            return false;
          }
          ended = !*more;
        }
        if (ended) {
          if (!detail::has_array_default(f)) {
            status = failure(invalid_length(I, length_text(expected, N)));
            return false;
          }
          out.*(f.member) = f.make_default();
          return true;
        }
        using F = std::remove_cvref_t<decltype(f)>;
        status = detail::read_member<F>(src, f, out.*(f.member));
        return status.has_value();
      }() && ...);
    }
    (std::make_index_sequence<N>{});
    return status;
  }

  static ReadStatus settle_extra(T& out, std::vector<ContentEntry> captured) {
    if constexpr (kHasExtra) {
      using M = std::remove_cvref_t<decltype(out.*(d.extra.member))>;
      if constexpr (std::is_same_v<Extra, Capture<T, M>>) {
        M& slot = out.*(d.extra.member);
        slot = M{};
        for (ContentEntry& e : captured) {
          if constexpr (std::is_same_v<M, std::vector<ContentEntry>>) {
            slot.push_back(std::move(e));
          } else {
            slot.insert_or_assign(std::move(e.key), std::move(e.value).to_value());
          }
        }
        return {};
      } else {
        return read_rest(out.*(d.extra.member), std::move(captured));
      }
    }
    return {};
  }

  // A flattened member from the keys the other fields did not name.
  template <class M>
  static ReadStatus read_rest(M& part, std::vector<ContentEntry> captured) {
    Content rest;
    rest.kind = json::Kind::object;
    rest.map = std::move(captured);
    ContentSource src(rest);
    src.begin_map("");
    auto status = RecordCodec<M>::read_object(src, part);
    return src.end_map(std::move(status));
  }

  template <class W>
  static void write(W& w, const T& v) {
    w.begin_object();
    write_fields(w, v);
    w.end_object();
  }

  // The members alone (flattened records and tagged variants write them
  // inside an object of their own).
  template <class W>
  static void write_fields(W& w, const T& v) {
    if constexpr (compiled_once<T> && detail::kCompiledWriter<W>) {
      detail::write_fields_once<T>(w, v);
    } else {
      write_members(w, v);
    }
  }
  template <class W>
  static void write_members(W& w, const T& v);
};

template <class T>
template <Source S>
ReadStatus RecordCodec<T>::read_object(S& src, T& out) {
  std::array<bool, N> seen{};
  [[maybe_unused]] std::vector<ContentEntry> captured;
  std::size_t expected = 0;
  for (;;) {
    auto key = src.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    int index = detail::match_key<T>(**key, expected);
    if constexpr (kHasFlat) {
      // The flattened field's own key names no value of the object.
      static constexpr int flat_index = [] {
        int at = -1, i = 0;
        apply_items([&](const auto&... f) { ((f.flat ? at = i : 0, ++i), ...); }, d.fields);
        return at;
      }();
      if (index == flat_index) index = -1;
    }
    if (index < 0) {
      if constexpr (kKeepsUnknown) {
        std::string name(**key);
        if (auto s = src.before_value(); !s) return s;
        auto value = src.read_content();
        if (!value) return std::unexpected(std::move(value.error()));
        captured.push_back(ContentEntry{std::move(name), std::move(*value)});
        continue;
      } else {
        if (d.unknown == UnknownKeys::refuse) {
          static constexpr auto keys = d.keys();
          return failure(unknown_field(**key, keys));
        }
        if (auto s = src.before_value(); !s) return s;
        if (auto s = src.skip_value(); !s) return s;
        continue;
      }
    }
    if (seen[index]) {
      return detail::visit_at(
          d.fields, index, [](const auto& f) -> ReadStatus { return failure(duplicate_field(f.key)); },
          std::make_index_sequence<N>{});
    }
    seen[index] = true;
    expected = static_cast<std::size_t>(index) + 1;
    if (auto s = src.before_value(); !s) return s;
    auto status = detail::visit_at(
        d.fields, index,
        [&](const auto& f) -> ReadStatus {
          using F = std::remove_cvref_t<decltype(f)>;
          return detail::read_member<F>(src, f, out.*(f.member));
        },
        std::make_index_sequence<N>{});
    if (!status) return status;
  }
  // Absent fields, in field order: the first required one fails.
  ReadStatus status;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((seen[I] ? true : [&] {
      const auto& f = nth<I>(d.fields);
      if (f.presence == Presence::required) {
        status = failure(missing_field(f.key));
        return false;
      }
      detail::settle_absent(f, out);
      return true;
    }()) && ...);
  }
  (std::make_index_sequence<N>{});
  if (!status) return status;
  if constexpr (kHasExtra) return settle_extra(out, std::move(captured));
  if constexpr (kHasFlat) {
    ReadStatus flat;
    apply_items(
        [&](const auto&... f) {
          (
              [&] {
                if constexpr (std::remove_cvref_t<decltype(f)>::flat)
                  flat = read_rest(out.*(f.member), std::move(captured));
              }(),
              ...);
        },
        d.fields);
    return flat;
  }
  return {};
}

template <class T>
template <class W>
void RecordCodec<T>::write_members(W& w, const T& v) {
  apply_items(
      [&](const auto&... f) {
        (
            [&] {
              using M = std::remove_cvref_t<decltype(v.*(f.member))>;
              if constexpr (std::remove_cvref_t<decltype(f)>::flat) {
                RecordCodec<M>::write_fields(w, v.*(f.member));
              } else {
                if (f.omit && f.omit(v.*(f.member))) return;
                w.key(f.key);
                Codec<M>::write(w, v.*(f.member));
              }
            }(),
            ...);
      },
      d.fields);
  if constexpr (kHasExtra) {
    using M = std::remove_cvref_t<decltype(v.*(d.extra.member))>;
    const M& extra = v.*(d.extra.member);
    if constexpr (std::is_same_v<Extra, Capture<T, M>>) {
      for (const auto& e : extra) {
        if constexpr (std::is_same_v<M, std::vector<ContentEntry>>) {
          w.key(e.key);
          w.value(Content(e.value).to_value());
        } else {
          w.key(e.first);
          w.value(e.second);
        }
      }
    } else {
      RecordCodec<M>::write_fields(w, extra);
    }
  }
}

template <class T>
requires DescribedRecord<T>
struct Codec<T> : RecordCodec<T> {
};

// ---------------------------------------------------------------------------
// Enumerations

template <class E>
struct PlainEnumCodec {
  static constexpr auto& d = describe_enum<E>;
  static constexpr auto words = d.word_list();

  template <Source S>
  static ReadStatus read(S& src, E& out) {
    auto head = src.begin_enum();
    if (!head) return std::unexpected(std::move(head.error()));
    int index = find_word(words, head->word);
    ReadStatus body;
    if (index < 0) {
      body = std::unexpected(src.fail_here(unknown_variant(head->word, words)));
    } else {
      out = d.words[index].value;
      if (head->keyed) {
        body = src.before_value();
        if (body) body = src.read_unit("unit");
      }
    }
    return src.end_enum(*head, std::move(body));
  }

  static std::string_view word_of(E value) {
    for (const auto& w : d.words) {
      if (w.value == value) return w.word;
    }
    return {};
  }

  template <class W>
  static void write(W& w, E value) {
    w.string(word_of(value));
  }
};

template <class V>
struct VariantCodec {
  static constexpr auto& d = describe_enum<V>;
  using D = std::remove_cvref_t<decltype(d)>;
  static constexpr auto words = d.word_list();
  static constexpr std::size_t N = D::size;

  // "struct variant Enum::Name" for a record alternative.
  template <class A>
  static std::string variant_text() {
    std::string out = "struct variant ";
    out.append(d.name).append("::").append(describe<A>.name);
    return out;
  }

  template <Source S>
  static ReadStatus read(S& src, V& out) {
    switch (d.tagging) {
      case Tagging::external:
        break;
      case Tagging::internal:
        return read_internal(src, out);
      case Tagging::untagged:
        return read_untagged(src, out);
    }
    return read_external(src, out);
  }

  template <Source S>
  static ReadStatus read_external(S& src, V& out) {
    auto head = src.begin_enum();
    if (!head) return std::unexpected(std::move(head.error()));
    int index = find_word(words, head->word);
    ReadStatus body;
    if (index < 0) {
      body = std::unexpected(src.fail_here(unknown_variant(head->word, words)));
    } else {
      bool keyed = head->keyed;
      body = detail::visit_at(
          d.alternatives, index,
          [&](const auto& alt) -> ReadStatus {
            using Alt = std::remove_cvref_t<decltype(alt)>;
            using A = typename Alt::type;
            A& data = out.template emplace<A>();
            if (alt.form == VariantForm::unit) {
              if (!keyed) return {};
              if (auto s = src.before_value(); !s) return s;
              return src.read_unit("unit");
            }
            if (!keyed) {
              return failure(invalid_type(found::unit_variant(),
                                          alt.form == VariantForm::newtype ? "newtype variant" : "struct variant"));
            }
            if (auto s = src.before_value(); !s) return s;
            if constexpr (!std::is_void_v<typename Alt::inner_type>) {
              return Codec<typename Alt::inner_type>::read(src, data.*(alt.inner));
            } else if constexpr (DescribedRecord<A>) {
              return RecordCodec<A>::read(src, data, variant_text<A>(), true);
            } else {
              return {};
            }
          },
          std::make_index_sequence<N>{});
    }
    return src.end_enum(*head, std::move(body));
  }

  template <Source S>
  static ReadStatus read_internal(S& src, V& out) {
    std::string expected = "internally tagged enum ";
    expected.append(d.name);
    auto head = src.read_tagged(d.tag, expected, words);
    if (!head) return std::unexpected(std::move(head.error()));
    ContentSource rest(head->rest);
    return detail::visit_at(
        d.alternatives, head->index,
        [&](const auto& alt) -> ReadStatus {
          using A = typename std::remove_cvref_t<decltype(alt)>::type;
          A& data = out.template emplace<A>();
          if constexpr (DescribedRecord<A>) {
            return RecordCodec<A>::read(rest, data, variant_text<A>(), false);
          } else {
            (void)data;
            return {};
          }
        },
        std::make_index_sequence<N>{});
  }

  template <Source S>
  static ReadStatus read_untagged(S& src, V& out) {
    auto content = src.read_content();
    if (!content) return std::unexpected(std::move(content.error()));
    bool matched = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((matched =
                  [&] {
                    const auto& alt = nth<I>(d.alternatives);
                    using Alt = std::remove_cvref_t<decltype(alt)>;
                    using A = typename Alt::type;
                    Content copy = *content;
                    ContentSource attempt(copy);
                    A data{};
                    ReadStatus s;
                    if constexpr (!std::is_void_v<typename Alt::inner_type>) {
                      s = Codec<typename Alt::inner_type>::read(attempt, data.*(alt.inner));
                    } else if constexpr (DescribedRecord<A>) {
                      s = RecordCodec<A>::read(attempt, data);
                    } else {
                      s = attempt.read_unit("unit");
                    }
                    if (!s) return false;
                    out.template emplace<I>(std::move(data));
                    return true;
                  }()) ||
             ...);
    }
    (std::make_index_sequence<N>{});
    if (matched) return {};
    return failure("data did not match any variant of untagged enum " + std::string(d.name));
  }

  template <class W>
  static void write(W& w, const V& value) {
    std::visit(
        [&](const auto& data) {
          using A = std::remove_cvref_t<decltype(data)>;
          constexpr std::size_t index = alternative_index<A>();
          const auto& alt = nth<index>(d.alternatives);
          using Alt = std::remove_cvref_t<decltype(alt)>;
          if (d.tagging == Tagging::internal) {
            w.begin_object();
            w.key(d.tag);
            w.string(alt.word);
            if constexpr (DescribedRecord<A>) RecordCodec<A>::write_fields(w, data);
            w.end_object();
            return;
          }
          if (d.tagging == Tagging::untagged) {
            if constexpr (!std::is_void_v<typename Alt::inner_type>) {
              Codec<typename Alt::inner_type>::write(w, data.*(alt.inner));
            } else if constexpr (DescribedRecord<A>) {
              RecordCodec<A>::write(w, data);
            } else {
              w.null();
            }
            return;
          }
          if (alt.form == VariantForm::unit) {
            w.string(alt.word);
            return;
          }
          w.begin_object();
          w.key(alt.word);
          if constexpr (!std::is_void_v<typename Alt::inner_type>) {
            Codec<typename Alt::inner_type>::write(w, data.*(alt.inner));
          } else if constexpr (DescribedRecord<A>) {
            RecordCodec<A>::write(w, data);
          } else {
            w.null();
          }
          w.end_object();
        },
        value);
  }

 private:
  template <class A, std::size_t I = 0>
  static constexpr std::size_t alternative_index() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, A>) {
      return I;
    } else {
      return alternative_index<A, I + 1>();
    }
  }
};

template <class E>
requires DescribedEnum<E> && std::is_enum_v<E>
struct Codec<E> : PlainEnumCodec<E> {
};

template <class V>
requires DescribedEnum<V> &&(!std::is_enum_v<V>)struct Codec<V> : VariantCodec<V> {
};

// The word of a plain enumeration value.
template <class E>
requires DescribedEnum<E> && std::is_enum_v<E> std::string_view word_of(E value) {
  return PlainEnumCodec<E>::word_of(value);
}

// ---------------------------------------------------------------------------
// Plain kinds

template <>
struct Codec<bool> {
  template <Source S>
  static ReadStatus read(S& src, bool& out) {
    auto v = src.read_bool("a boolean");
    if (!v) return std::unexpected(std::move(v.error()));
    out = *v;
    return {};
  }
  template <class W>
  static void write(W& w, bool v) {
    w.boolean(v);
  }
};

template <>
struct Codec<std::string> {
  template <Source S>
  static ReadStatus read(S& src, std::string& out) {
    // A source that can copy the text straight into the member's own room.
    if constexpr (requires { src.read_string_to(out, std::string_view()); }) return src.read_string_to(out, "a string");
    auto v = src.read_string("a string");
    if (!v) return std::unexpected(std::move(v.error()));
    out = std::move(*v);
    return {};
  }
  template <class W>
  static void write(W& w, const std::string& v) {
    w.string(v);
  }
};

namespace detail {
template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<I>) {
    if constexpr (sizeof(I) == 1)
      return "i8";
    else if constexpr (sizeof(I) == 2)
      return "i16";
    else if constexpr (sizeof(I) == 4)
      return "i32";
    else
      return "i64";
  } else {
    if constexpr (sizeof(I) == 1)
      return "u8";
    else if constexpr (sizeof(I) == 2)
      return "u16";
    else if constexpr (sizeof(I) == 4)
      return "u32";
    else
      return "u64";
  }
}
}  // namespace detail

// Whole numbers within the width; out of range: invalid value; a float (a
// whole one too): invalid type. Expected-texts "u8" ... "i64".
template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) struct Codec<I> {
  static constexpr std::string_view kName = detail::integer_name<I>();
  template <Source S>
  static ReadStatus read(S& src, I& out) {
    auto n = src.read_number(kName);
    if (!n) return std::unexpected(std::move(n.error()));
    switch (n->kind) {
      case json::Number::Kind::u64:
        if (n->u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
          return std::unexpected(src.fail_here(invalid_value(found::integer(n->u), kName)));
        }
        out = static_cast<I>(n->u);
        return {};
      case json::Number::Kind::i64:
        if constexpr (std::is_signed_v<I>) {
          if (n->i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
            out = static_cast<I>(n->i);
            return {};
          }
        }
        return std::unexpected(src.fail_here(invalid_value(found::integer(n->i), kName)));
      case json::Number::Kind::f64:
        return std::unexpected(src.fail_here(invalid_type(found::floating(n->f), kName)));
    }
    return {};
  }
  template <class W>
  static void write(W& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.i64(v);
    } else {
      w.u64(v);
    }
  }
};

// A count or an offset of the machine's word size. On this platform it is the
// same C++ type as the unsigned 64-bit integer, so it gets a type of its own
// to be named apart: failures expect "usize", schemas say format "uint".
struct Usize {
  std::size_t value = 0;
  constexpr operator std::size_t() const { return value; }
};

template <>
struct Codec<Usize> {
  static constexpr std::string_view kName = "usize";
  template <Source S>
  static ReadStatus read(S& src, Usize& out) {
    std::uint64_t v = 0;
    auto n = src.read_number(kName);
    if (!n) return std::unexpected(std::move(n.error()));
    switch (n->kind) {
      case json::Number::Kind::u64:
        v = n->u;
        break;
      case json::Number::Kind::i64:
        return std::unexpected(src.fail_here(invalid_value(found::integer(n->i), kName)));
      case json::Number::Kind::f64:
        return std::unexpected(src.fail_here(invalid_type(found::floating(n->f), kName)));
    }
    out.value = static_cast<std::size_t>(v);
    return {};
  }
  template <class W>
  static void write(W& w, Usize v) {
    w.u64(v.value);
  }
};

template <>
struct Codec<double> {
  template <Source S>
  static ReadStatus read(S& src, double& out) {
    auto n = src.read_number("f64");
    if (!n) return std::unexpected(std::move(n.error()));
    out = n->to_f64();
    return {};
  }
  template <class W>
  static void write(W& w, double v) {
    w.f64(v);
  }
};

// Null gives none; any other value is read as X. Writers write none as null.
template <class X>
struct Codec<std::optional<X>> {
  template <Source S>
  static ReadStatus read(S& src, std::optional<X>& out) {
    auto null = src.take_null();
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) {
      out.reset();
      return {};
    }
    X& value = out.emplace();
    ReadStatus s = Codec<X>::read(src, value);
    if (!s) out.reset();
    return s;
  }
  template <class W>
  static void write(W& w, const std::optional<X>& v) {
    if (v) {
      Codec<X>::write(w, *v);
    } else {
      w.null();
    }
  }
};

template <class X>
struct Codec<std::vector<X>> {
  template <Source S>
  static ReadStatus read(S& src, std::vector<X>& out) {
    if (auto s = src.begin_seq("a sequence"); !s) return s;
    out.clear();
    // Room for the elements, but never more than a mebibyte up front.
    constexpr std::size_t kMaxReserve = (std::size_t{1} << 20) / (sizeof(X) ? sizeof(X) : 1);
    out.reserve(std::min(src.size_hint(), kMaxReserve));
    ReadStatus body = read_elements(src, out);
    if (!body) out.clear();
    return src.end_seq(std::move(body));
  }
  // Numbers gather in a small buffer and join `out` a buffer at a time: a
  // short list costs one allocation of its own size.
  template <Source S>
  static ReadStatus read_elements(S& src, std::vector<X>& out) {
    constexpr bool kBuffered = std::is_arithmetic_v<X>;
    [[maybe_unused]] constexpr std::size_t kEstimateAfter = 16;
    [[maybe_unused]] std::conditional_t<kBuffered, std::array<X, 16>, char> buffer;
    [[maybe_unused]] std::size_t held = 0;
    for (;;) {
      auto more = src.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      ReadStatus s;
      if constexpr (kBuffered) {
        if (held == buffer.size()) {
          out.insert(out.end(), buffer.begin(), buffer.end());
          held = 0;
        }
        s = Codec<X>::read(src, buffer[held++]);
      } else {
        if constexpr (requires { src.elements_left_estimate(std::size_t{}, std::size_t{}); }) {
          // A long array whose text's end is known (the document's own):
          // room for about all of it once its first elements show their
          // size, rather than growth by doubling, which moves every element
          // read so far each time.
          if (out.size() == kEstimateAfter) {
            if (const std::size_t left = src.elements_left_estimate(out.size(), sizeof(X)); left > 0) {
              out.reserve(out.size() + left + left / 16 + 1);
            }
          }
        }
        s = Codec<X>::read(src, out.emplace_back());
      }
      if (!s) return s;
    }
    if constexpr (kBuffered) out.insert(out.end(), buffer.begin(), buffer.begin() + held);
    return {};
  }
  template <class W>
  static void write(W& w, const std::vector<X>& v) {
    w.begin_array();
    for (const X& e : v) Codec<X>::write(w, e);
    w.end_array();
  }
};

// A fixed number of elements: fewer fail with "invalid length <n>, expected an
// array of length N"; more fail like extra elements of a record's array form.
template <class X, std::size_t N>
struct Codec<std::array<X, N>> {
  static std::string expected() { return "an array of length " + std::to_string(N); }
  template <Source S>
  static ReadStatus read(S& src, std::array<X, N>& out) {
    if (auto s = src.begin_seq(expected()); !s) return s;
    ReadStatus body;
    for (std::size_t i = 0; i < N && body; ++i) {
      auto more = src.next_element();
      if (!more) {
        body = std::unexpected(std::move(more.error()));
      } else if (!*more) {
        body = failure(invalid_length(i, expected()));
      } else {
        body = Codec<X>::read(src, out[i]);
      }
    }
    return src.end_seq(std::move(body));
  }
  template <class W>
  static void write(W& w, const std::array<X, N>& v) {
    w.begin_array();
    for (const X& e : v) Codec<X>::write(w, e);
    w.end_array();
  }
};

// Text keys; a key given twice keeps the later value.
template <class X, class Compare>
struct Codec<std::map<std::string, X, Compare>> {
  template <Source S>
  static ReadStatus read(S& src, std::map<std::string, X, Compare>& out) {
    if (auto s = src.begin_map("a map"); !s) return s;
    out.clear();
    ReadStatus body;
    for (;;) {
      auto key = src.next_key();
      if (!key) {
        body = std::unexpected(std::move(key.error()));
        break;
      }
      if (!*key) break;
      std::string name(**key);
      if (body = src.before_value(); !body) break;
      X value{};
      if (body = Codec<X>::read(src, value); !body) break;
      out.insert_or_assign(std::move(name), std::move(value));
    }
    if (!body) out.clear();
    return src.end_map(std::move(body));
  }
  template <class W>
  static void write(W& w, const std::map<std::string, X, Compare>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<X>::write(w, e);
    }
    w.end_object();
  }
};

// Any JSON value, kept as it is.
template <>
struct Codec<json::Value> {
  template <Source S>
  static ReadStatus read(S& src, json::Value& out) {
    auto v = src.read_any();
    if (!v) return std::unexpected(std::move(v.error()));
    out = std::move(*v);
    return {};
  }
  template <class W>
  static void write(W& w, const json::Value& v) {
    w.value(v);
  }
};

template <>
struct Codec<Content> {
  template <Source S>
  static ReadStatus read(S& src, Content& out) {
    auto v = src.read_content();
    if (!v) return std::unexpected(std::move(v.error()));
    out = std::move(*v);
    return {};
  }
  template <class W>
  static void write(W& w, const Content& v) {
    w.value(Content(v).to_value());
  }
};

// ---------------------------------------------------------------------------
// Instances compiled once

// The sources and the codecs of strings and lists of strings that most files
// use, compiled once in codec_instances.cpp rather than again in each of
// the fifty to ninety objects that read or write a record with such members.
// Calls the optimiser inlines are inlined as before; only the out-of-line
// copies go. QM_CODEC_INSTANCES lists them for both declarations and
// definitions.
#define QM_CODEC_INSTANCES(X)                                                                                         \
  X(class TreeSource<json::Value>)                                                                                    \
  X(class TreeSource<Content>)                                                                                        \
  X(ReadStatus Codec<std::string>::read<ValueSource>(ValueSource&, std::string&))                                     \
  X(ReadStatus Codec<std::string>::read<ContentSource>(ContentSource&, std::string&))                                 \
  X(ReadStatus Codec<std::optional<std::string>>::read<JsonTextSource>(JsonTextSource&, std::optional<std::string>&)) \
  X(ReadStatus Codec<std::optional<std::string>>::read<ValueSource>(ValueSource&, std::optional<std::string>&))       \
  QM_CODEC_LIST_INSTANCES(X, JsonTextSource)                                                                          \
  QM_CODEC_LIST_INSTANCES(X, ValueSource)                                                                             \
  QM_CODEC_LIST_INSTANCES(X, ContentSource)
// S names a type in a declaration, where parentheses cannot go.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QM_CODEC_LIST_INSTANCES(X, S)                                                   \
  X(ReadStatus Codec<std::vector<std::string>>::read<S>(S&, std::vector<std::string>&)) \
  X(ReadStatus Codec<std::vector<std::string>>::read_elements<S>(S&, std::vector<std::string>&))
// NOLINTEND(bugprone-macro-parentheses)
#define QM_CODEC_DECLARE_INSTANCE(...) extern template __VA_ARGS__;
QM_CODEC_INSTANCES(QM_CODEC_DECLARE_INSTANCE)
#undef QM_CODEC_DECLARE_INSTANCE

// ---------------------------------------------------------------------------
// Entry points

// Reads a T from a whole JSON document: members in text order; only white
// space may follow; every failure ends with " at line L column C".
template <class T>
Result<T> read_from_text(std::string_view text) {
  JsonTextSource src(text);
  T out{};
  if (auto s = Codec<T>::read(src, out); !s) return qm::fail(src.fix(std::move(s.error())).text);
  if (auto s = src.end(); !s) return qm::fail(std::move(s.error().text));
  return out;
}

// How a document failed to read: `syntax` when the text is not well-formed
// JSON (cut short, bad tokens, nesting past 127 levels, anything but white
// space after the value); otherwise the value does not fit the record.
struct DocumentFailure {
  std::string text;
  bool syntax = false;
};

// Reads a T from a whole JSON document as request bodies and replies are
// read: like read_from_text, and a failure inside a member or element names
// the path to it first ("selected_era: missing field `date_end` at line 1
// column 52", "days[0].steps: invalid type: ...").
template <class T>
std::expected<T, DocumentFailure> read_document(std::string_view text) {
  JsonTextSource src(text, /*trace=*/true);
  T out{};
  if (auto s = Codec<T>::read(src, out); !s) {
    ReadFailure f = src.fix(std::move(s.error()));
    return std::unexpected(DocumentFailure{std::move(f.text), f.syntax});
  }
  if (auto s = src.end(); !s) return std::unexpected(DocumentFailure{std::move(s.error().text), true});
  return out;
}

// Reads a T from the query string of a URL (without its "?"; see
// query_source.h); failures carry the bare reason ("missing field `card`").
template <class T>
Result<T> read_from_query(std::string_view query) {
  QuerySource src(parse_query(query));
  T out{};
  if (auto s = Codec<T>::read(src, out); !s) return qm::fail(std::move(s.error().text));
  return out;
}

// Reads a T from a parsed value, which it takes over: object members in
// ascending byte order of their keys; failures carry no position.
template <class T>
Result<T> read_from_value(json::Value value) {
  ValueSource src(value);
  T out{};
  if (auto s = Codec<T>::read(src, out); !s) return qm::fail(std::move(s.error().text));
  return out;
}

// Reads a T from buffered content (the reader of a tagged or flattened part).
template <class T>
Result<T> read_from_content(Content content) {
  ContentSource src(content);
  T out{};
  if (auto s = Codec<T>::read(src, out); !s) return qm::fail(std::move(s.error().text));
  return out;
}

// Appends v as JSON text, members in field order.
template <class T>
void append_json_text(std::string& out, const T& v, json::Layout layout = json::Layout::compact) {
  json::Writer w(out, layout);
  Codec<T>::write(w, v);
}

template <class T>
std::string to_json_text(const T& v, json::Layout layout = json::Layout::compact) {
  std::string out;
  append_json_text(out, v, layout);
  return out;
}

// v as a parsed value: objects hold their keys in ascending byte order.
template <class T>
json::Value to_json_value(const T& v) {
  ValueBuilder b;
  Codec<T>::write(b, v);
  return b.take();
}

}  // namespace qm::codec
