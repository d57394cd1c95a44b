// The declaration API of the record codec: each record and enumeration is
// declared once, beside its type, and every reader and writer derives from the
// declaration. See codec.h for a worked example.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace qm::codec {

// ---------------------------------------------------------------------------
// Lists of declarations

// The fields of a record and the alternatives of a variant, held flat: one
// class with a base for each element. std::tuple nests a class per element,
// and the compiler's work on those grows with the square of the count, in
// every file that includes a descriptor (half a second for a record of 80
// fields); the flat list costs about nothing.
//   nth<I>(list)             the element at I
//   apply_items(fn, list)    fn(elements...)
template <std::size_t I, class E>
struct ItemSlot {
  E value;
};
template <class Seq, class... Es>
struct ItemSlots;
template <std::size_t... I, class... Es>
struct ItemSlots<std::index_sequence<I...>, Es...> : ItemSlot<I, Es>... {};
template <class... Es>
struct Items : ItemSlots<std::index_sequence_for<Es...>, Es...> {
  static constexpr std::size_t size = sizeof...(Es);
};

template <std::size_t I, class E>
constexpr const E& nth(const ItemSlot<I, E>& slot) {
  return slot.value;
}
template <class Fn, class... Es>
constexpr decltype(auto) apply_items(Fn&& fn, const Items<Es...>& list) {
  return [&]<std::size_t... I>(std::index_sequence<I...>)->decltype(auto) { return fn(nth<I>(list)...); }
  (std::index_sequence_for<Es...>{});
}
template <class... Es>
constexpr Items<Es...> make_items(const Es&... es) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) { return Items<Es...>{{ItemSlot<I, Es>{es}...}}; }
  (std::index_sequence_for<Es...>{});
}

// ---------------------------------------------------------------------------
// Records

// What an absent key (and, in the array form, a missing element) means.
//   required            absent: "missing field"; the array form must reach it.
//   optional            (std::optional) absent or null: none; the array form
//                       must still give it (null for none).
//   defaulted           absent: the default; null is refused; a short array
//                       form takes the default.
//   optional_defaulted  (std::optional) absent: the default; null: none; a
//                       short array form takes the default.
enum class Presence { required, optional, defaulted, optional_defaulted };

// What the object form does with a key that names no field.
enum class UnknownKeys { skip, refuse };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T, class M>
struct FlatField;

template <class T, class M>
struct Field {
  using record_type = T;
  using member_type = M;
  static constexpr bool flat = false;  // see FlatField

  M T::*member;
  std::string_view key;
  std::string_view second_key{};  // also accepted by readers; writers use `key`
  Presence presence = is_optional<M>::value ? Presence::optional : Presence::required;
  M (*default_value)() = nullptr;  // computed only when the key is absent; null: M{}
  std::string_view description{};
  bool (*omit)(const M&) = nullptr;  // writers leave the key out when it answers true
  bool secret = false;               // a credential: read failures name the field, never its value

  constexpr Field required() const {
    return with([](Field& f) { f.presence = Presence::required; });
  }
  constexpr Field optional() const {
    static_assert(is_optional<M>::value, "optional fields are std::optional");
    return with([](Field& f) { f.presence = Presence::optional; });
  }
  constexpr Field defaulted(M (*fn)() = nullptr) const {
    return with([fn](Field& f) {
      f.presence = is_optional<M>::value ? Presence::optional_defaulted : Presence::defaulted;
      f.default_value = fn;
    });
  }
  constexpr Field also(std::string_view second) const {
    return with([second](Field& f) { f.second_key = second; });
  }
  constexpr Field describe(std::string_view text) const {
    return with([text](Field& f) { f.description = text; });
  }
  constexpr Field secret_value() const {
    return with([](Field& f) { f.secret = true; });
  }
  constexpr Field omit_if(bool (*fn)(const M&)) const {
    return with([fn](Field& f) { f.omit = fn; });
  }
  constexpr Field omit_if_none() const {
    static_assert(is_optional<M>::value, "omit_if_none is for std::optional fields");
    return omit_if([](const M& v) { return !v.has_value(); });
  }
  constexpr Field omit_if_empty() const {
    return omit_if([](const M& v) { return v.empty(); });
  }
  constexpr Field omit_if_false() const {
    static_assert(std::is_same_v<M, bool>, "omit_if_false is for bool fields");
    return omit_if([](const M& v) { return !v; });
  }
  constexpr FlatField<T, M> flattened() const;

  M make_default() const { return default_value ? default_value() : M{}; }

 private:
  template <class F>
  constexpr Field with(F&& change) const {
    Field copy = *this;
    change(copy);
    return copy;
  }
};

template <class T, class M>
constexpr Field<T, M> field(M T::*member, std::string_view key) {
  return Field<T, M>{member, key};
}

// A member record written in place: its keys stand in the enclosing object
// where the field stands, and are read back from the keys the enclosing
// record's other fields do not name. Its own key is never written or read
// (it names the member in schemas' and failures' lists). A record holds at
// most one, has no array form, and takes no capture or flatten beside it.
//   field(&Detail::summary, "summary").flattened(), field(&Detail::body, "body")
//     -> {"period":...,"title":...,"body":...}
template <class T, class M>
struct FlatField : Field<T, M> {
  static constexpr bool flat = true;
};
template <class T, class M>
constexpr FlatField<T, M> Field<T, M>::flattened() const {
  FlatField<T, M> out{*this};
  out.presence = Presence::defaulted;  // filled from the other keys, never absent
  return out;
}

// A member that receives every key the object form does not know, with its
// value, instead of skipping them (a json::Object, or a std::vector<ContentEntry>
// in the order met). Records with it have no array form.
template <class T, class M>
struct Capture {
  M T::*member;
};
// A member record whose fields are read from the keys the outer record does
// not know (written inline into the outer object). Records with it have no
// array form.
template <class T, class M>
struct Flatten {
  M T::*member;
};
struct NoExtra {};

template <class T, class Extra, class... Fields>
struct Record {
  using record_type = T;
  using extra_type = Extra;
  static constexpr std::size_t field_count = sizeof...(Fields);
  static constexpr std::size_t flat_count = (std::size_t{Fields::flat} + ... + 0);
  static_assert(flat_count <= 1, "a record flattens at most one member");
  static_assert(flat_count == 0 || std::is_same_v<Extra, NoExtra>,
                "a record with a flattened field takes no capture or flatten");

  std::string_view name;  // "struct <name>" in failure texts
  Items<Fields...> fields;
  UnknownKeys unknown = UnknownKeys::skip;
  Extra extra{};
  std::string_view description{};  // the record's own help text (its published schema carries it)

  constexpr Record refuse_unknown() const {
    Record copy = *this;
    copy.unknown = UnknownKeys::refuse;
    return copy;
  }
  template <class M>
  constexpr Record<T, Capture<T, M>, Fields...> capture(M T::*member) const {
    return {name, fields, unknown, Capture<T, M>{member}, description};
  }
  template <class M>
  constexpr Record<T, Flatten<T, M>, Fields...> flatten(M T::*member) const {
    return {name, fields, unknown, Flatten<T, M>{member}, description};
  }
  constexpr Record describe(std::string_view text) const {
    Record copy = *this;
    copy.description = text;
    return copy;
  }

  // Every key text, field order; and the first keys alone (for failure lists).
  constexpr std::array<std::string_view, field_count> keys() const {
    return apply_items([](const auto&... f) { return std::array<std::string_view, field_count>{f.key...}; }, fields);
  }
};

template <class T, class... Fields>
constexpr Record<T, NoExtra, Fields...> record(std::string_view name, Fields... fields) {
  static_assert((std::is_same_v<typename Fields::record_type, T> && ...), "every field must be a member of the record");
  return {name, make_items(fields...)};
}

// ---------------------------------------------------------------------------
// Enumerations

// A plain enumeration: each value has one word, written and read as a bare
// JSON string ({"word": null} is read too).
template <class E>
struct Word {
  E value;
  std::string_view word;
};

template <class E, std::size_t N>
struct Enumeration {
  using enum_type = E;
  std::string_view name;
  std::array<Word<E>, N> words;

  constexpr std::array<std::string_view, N> word_list() const {
    std::array<std::string_view, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = words[i].word;
    return out;
  }
};

template <class E, class... W>
constexpr Enumeration<E, sizeof...(W)> enumeration(std::string_view name, W... words) {
  return {name, {Word<E>{words.value, words.word}...}};
}
template <class E>
constexpr Word<E> word(E value, std::string_view text) {
  return {value, text};
}

// Enumerations whose values carry data are std::variant types. Each
// alternative is declared with its word and form:
//   unit_variant<A>("word")        A is an empty struct; written "word"
//   newtype_variant<A>("word", &A::value)  written {"word": value}
//   struct_variant<A>("word")      A is a declared record (its record name is
//                                  the variant's name in "struct variant E::A");
//                                  written {"word": {...fields}}
enum class VariantForm { unit, newtype, record };

template <class A, class Inner = void>
struct Alternative {
  using type = A;
  using inner_type = Inner;
  std::string_view word;
  VariantForm form;
  Inner A::*inner = nullptr;
};
template <class A>
struct Alternative<A, void> {
  using type = A;
  using inner_type = void;
  std::string_view word;
  VariantForm form;
};

template <class A>
constexpr Alternative<A> unit_variant(std::string_view word) {
  static_assert(std::is_empty_v<A>, "a unit variant is an empty struct");
  return {word, VariantForm::unit};
}
template <class A, class Inner>
constexpr Alternative<A, Inner> newtype_variant(std::string_view word, Inner A::*inner) {
  return {word, VariantForm::newtype, inner};
}
template <class A>
constexpr Alternative<A> struct_variant(std::string_view word) {
  return {word, VariantForm::record};
}

// How the variant is written and read:
//   external  "word" or {"word": data} ("string or map")
//   internal  {"<tag>": "word", ...the variant's fields} (internally tagged)
//   untagged  the data alone; readers try the alternatives in order
enum class Tagging { external, internal, untagged };

template <class V, class... Alts>
struct VariantEnum {
  using enum_type = V;
  static constexpr std::size_t size = sizeof...(Alts);
  std::string_view name;
  Items<Alts...> alternatives;
  Tagging tagging = Tagging::external;
  std::string_view tag{};
  // An untagged form published under the schema of one of its alternatives
  // (the others being shorthands the schema does not advertise); -1: none.
  int schema_alternative = -1;

  constexpr VariantEnum internally_tagged(std::string_view tag_key) const {
    VariantEnum copy = *this;
    copy.tagging = Tagging::internal;
    copy.tag = tag_key;
    return copy;
  }
  constexpr VariantEnum untagged() const {
    VariantEnum copy = *this;
    copy.tagging = Tagging::untagged;
    return copy;
  }
  constexpr VariantEnum published_as(int alternative) const {
    VariantEnum copy = *this;
    copy.schema_alternative = alternative;
    return copy;
  }
  constexpr std::array<std::string_view, size> word_list() const {
    return apply_items([](const auto&... a) { return std::array<std::string_view, size>{a.word...}; }, alternatives);
  }
};

template <class V, class... Alts>
constexpr VariantEnum<V, Alts...> variants(std::string_view name, Alts... alts) {
  static_assert(std::variant_size_v<V> == sizeof...(Alts), "declare every alternative of the variant");
  constexpr auto same_order = []<std::size_t... I>(std::index_sequence<I...>) {
    return (std::is_same_v<typename Alts::type, std::variant_alternative_t<I, V>> && ...);
  }
  (std::index_sequence_for<Alts...>{});
  static_assert(same_order, "declare the alternatives in the order of the variant");
  return {name, make_items(alts...)};
}

// ---------------------------------------------------------------------------
// The descriptors. Specialise these beside the type:
//   template <> inline constexpr auto qm::codec::describe<MyRecord> = qm::codec::record<MyRecord>(...);
//   template <> inline constexpr auto qm::codec::describe_enum<MyEnum> = qm::codec::enumeration<MyEnum>(...);

template <class T>
struct NotDescribed {};
template <class T>
inline constexpr NotDescribed<T> describe{};
template <class T>
inline constexpr NotDescribed<T> describe_enum{};

template <class T>
concept DescribedRecord = !std::is_same_v<std::remove_cvref_t<decltype(describe<T>)>, NotDescribed<T>>;
template <class T>
concept DescribedEnum = !std::is_same_v<std::remove_cvref_t<decltype(describe_enum<T>)>, NotDescribed<T>>;

// Records whose JSON readers and writers are compiled once, in the source
// file of their group that names them in QM_CODEC_COMPILE (codec_compile.h),
// and called from every other file. A large record's reader costs seconds of
// compiler time in each file that reads it; mark it beside its descriptor:
//   QM_CODEC_COMPILED_ONCE(models::AppConfig);   // in namespace qm::codec
template <class T>
inline constexpr bool compiled_once = false;
#define QM_CODEC_COMPILED_ONCE(T) \
  template <>                     \
  inline constexpr bool compiled_once<T> = true

// The check that a descriptor covers every member: an aggregate of n members
// takes n initializers and not n + 1. Two trials, where counting the members
// one initializer at a time costs the compiler time that grows with the square
// of the count in every file that reads or writes the record.
namespace detail {
struct AnyMember {
  template <class U>
  operator U() const;
};
template <std::size_t>
using AnyMemberAt = AnyMember;
template <class T, std::size_t... I>
constexpr bool takes_initializers(std::index_sequence<I...>) {
  return requires { T{AnyMemberAt<I>{}...}; };
}
}  // namespace detail

template <class T>
constexpr bool covers_every_member() {
  using D = std::remove_cvref_t<decltype(describe<T>)>;
  static_assert(std::is_aggregate_v<T>, "a declared record is a plain struct (an aggregate)");
  constexpr std::size_t extra = std::is_same_v<typename D::extra_type, NoExtra> ? 0 : 1;
  constexpr std::size_t n = D::field_count + extra;
  return detail::takes_initializers<T>(std::make_index_sequence<n>{}) &&
         !detail::takes_initializers<T>(std::make_index_sequence<n + 1>{});
}

}  // namespace qm::codec
