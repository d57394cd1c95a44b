#include "decisions/language.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/markets.h"

namespace qm::decisions {
namespace {

// One language's date patterns (styles 0-4) and month names: format wide,
// stand-alone wide, format abbreviated, stand-alone abbreviated; each list
// is twelve names separated by "|".
struct DateTable {
  std::string_view language;
  std::array<std::string_view, 5> patterns;
  std::array<std::string_view, 4> months;
};

constexpr std::string_view kArMonths = "يناير|فبراير|مارس|أبريل|مايو|يونيو|يوليو|أغسطس|سبتمبر|أكتوبر|نوفمبر|ديسمبر";
constexpr std::string_view kJaMonths = "1月|2月|3月|4月|5月|6月|7月|8月|9月|10月|11月|12月";
constexpr std::string_view kKoMonths = "1월|2월|3월|4월|5월|6월|7월|8월|9월|10월|11월|12월";
constexpr std::string_view kZhWide = "一月|二月|三月|四月|五月|六月|七月|八月|九月|十月|十一月|十二月";

constexpr DateTable kDateTables[] = {
    {"ar", {"d MMMM", "d MMM", "d MMM\u060C y", "MMMM y", "LLL"}, {kArMonths, kArMonths, kArMonths, kArMonths}},
    {"cs",
     {"d. MMMM", "d.\u202FM.", "d.\u202FM.\u202Fy", "LLLL y", "LLL"},
     {"ledna|února|března|dubna|května|června|července|srpna|září|října|listopadu|prosince",
      "leden|únor|březen|duben|květen|červen|červenec|srpen|září|říjen|listopad|prosinec",
      "led|úno|bře|dub|kvě|čvn|čvc|srp|zář|říj|lis|pro", "led|úno|bře|dub|kvě|čvn|čvc|srp|zář|říj|lis|pro"}},
    {"da",
     {"d. MMMM", "d. MMM", "d. MMM y", "MMMM y", "MMM"},
     {"januar|februar|marts|april|maj|juni|juli|august|september|oktober|november|december",
      "januar|februar|marts|april|maj|juni|juli|august|september|oktober|november|december",
      "jan.|feb.|mar.|apr.|maj|jun.|jul.|aug.|sep.|okt.|nov.|dec.",
      "jan.|feb.|mar.|apr.|maj|jun.|jul.|aug.|sep.|okt.|nov.|dec."}},
    {"de",
     {"d. MMMM", "d. MMM", "d. MMM y", "MMMM y", "LLL"},
     {"Januar|Februar|März|April|Mai|Juni|Juli|August|September|Oktober|November|Dezember",
      "Januar|Februar|März|April|Mai|Juni|Juli|August|September|Oktober|November|Dezember",
      "Jan.|Feb.|März|Apr.|Mai|Juni|Juli|Aug.|Sept.|Okt.|Nov.|Dez.",
      "Jan|Feb|Mär|Apr|Mai|Jun|Jul|Aug|Sep|Okt|Nov|Dez"}},
    {"es",
     {"d 'de' MMMM", "d MMM", "d MMM y", "MMMM 'de' y", "LLL"},
     {"enero|febrero|marzo|abril|mayo|junio|julio|agosto|septiembre|octubre|noviembre|diciembre",
      "enero|febrero|marzo|abril|mayo|junio|julio|agosto|septiembre|octubre|noviembre|diciembre",
      "ene|feb|mar|abr|may|jun|jul|ago|sept|oct|nov|dic", "ene|feb|mar|abr|may|jun|jul|ago|sept|oct|nov|dic"}},
    {"et",
     {"d. MMMM", "d. MMM", "d. MMM y", "MMMM y", "MMM"},
     {"jaanuar|veebruar|märts|aprill|mai|juuni|juuli|august|september|oktoober|november|detsember",
      "jaanuar|veebruar|märts|aprill|mai|juuni|juuli|august|september|oktoober|november|detsember",
      "jaan|veebr|märts|apr|mai|juuni|juuli|aug|sept|okt|nov|dets",
      "jaan|veebr|märts|apr|mai|juuni|juuli|aug|sept|okt|nov|dets"}},
    {"fi",
     {"d. MMMM", "d.M.", "d.M.y", "LLLL y", "LLL"},
     {"tammikuuta|helmikuuta|maaliskuuta|huhtikuuta|toukokuuta|kesäkuuta|heinäkuuta|elokuuta|syyskuuta|lokakuuta|"
      "marraskuuta|joulukuuta",
      "tammikuu|helmikuu|maaliskuu|huhtikuu|toukokuu|kesäkuu|heinäkuu|elokuu|syyskuu|lokakuu|marraskuu|joulukuu",
      "tammik.|helmik.|maalisk.|huhtik.|toukok.|kesäk.|heinäk.|elok.|syysk.|lokak.|marrask.|jouluk.",
      "tammi|helmi|maalis|huhti|touko|kesä|heinä|elo|syys|loka|marras|joulu"}},
    {"fr",
     {"d MMMM", "d MMM", "d MMM y", "MMMM y", "LLL"},
     {"janvier|février|mars|avril|mai|juin|juillet|août|septembre|octobre|novembre|décembre",
      "janvier|février|mars|avril|mai|juin|juillet|août|septembre|octobre|novembre|décembre",
      "janv.|févr.|mars|avr.|mai|juin|juil.|août|sept.|oct.|nov.|déc.",
      "janv.|févr.|mars|avr.|mai|juin|juil.|août|sept.|oct.|nov.|déc."}},
    {"he",
     {"d בMMMM", "d בMMM", "d בMMM y", "MMMM y", "LLL"},
     {"ינואר|פברואר|מרץ|אפריל|מאי|יוני|יולי|אוגוסט|ספטמבר|אוקטובר|נובמבר|דצמבר",
      "ינואר|פברואר|מרץ|אפריל|מאי|יוני|יולי|אוגוסט|ספטמבר|אוקטובר|נובמבר|דצמבר",
      "ינו׳|פבר׳|מרץ|אפר׳|מאי|יוני|יולי|אוג׳|ספט׳|אוק׳|נוב׳|דצמ׳",
      "ינו׳|פבר׳|מרץ|אפר׳|מאי|יוני|יולי|אוג׳|ספט׳|אוק׳|נוב׳|דצמ׳"}},
    {"id",
     {"d MMMM", "d MMM", "d MMM y", "MMMM y", "LLL"},
     {"Januari|Februari|Maret|April|Mei|Juni|Juli|Agustus|September|Oktober|November|Desember",
      "Januari|Februari|Maret|April|Mei|Juni|Juli|Agustus|September|Oktober|November|Desember",
      "Jan|Feb|Mar|Apr|Mei|Jun|Jul|Agu|Sep|Okt|Nov|Des", "Jan|Feb|Mar|Apr|Mei|Jun|Jul|Agu|Sep|Okt|Nov|Des"}},
    {"it",
     {"d MMMM", "d MMM", "d MMM y", "MMMM y", "LLL"},
     {"gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre",
      "gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre",
      "gen|feb|mar|apr|mag|giu|lug|ago|set|ott|nov|dic", "gen|feb|mar|apr|mag|giu|lug|ago|set|ott|nov|dic"}},
    {"ja", {"M月d日", "M月d日", "y年M月d日", "y年M月", "M月"}, {kJaMonths, kJaMonths, kJaMonths, kJaMonths}},
    {"ko", {"MMMM d일", "MMM d일", "y년 MMM d일", "y년 MMMM", "LLL"}, {kKoMonths, kKoMonths, kKoMonths, kKoMonths}},
    {"nb",
     {"d. MMMM", "d. MMM", "d. MMM y", "MMMM y", "LLL"},
     {"januar|februar|mars|april|mai|juni|juli|august|september|oktober|november|desember",
      "januar|februar|mars|april|mai|juni|juli|august|september|oktober|november|desember",
      "jan.|feb.|mar.|apr.|mai|jun.|jul.|aug.|sep.|okt.|nov.|des.", "jan|feb|mar|apr|mai|jun|jul|aug|sep|okt|nov|des"}},
    {"nl",
     {"d MMMM", "d MMM", "d MMM y", "MMMM y", "LLL"},
     {"januari|februari|maart|april|mei|juni|juli|augustus|september|oktober|november|december",
      "januari|februari|maart|april|mei|juni|juli|augustus|september|oktober|november|december",
      "jan|feb|mrt|apr|mei|jun|jul|aug|sep|okt|nov|dec", "jan|feb|mrt|apr|mei|jun|jul|aug|sep|okt|nov|dec"}},
    {"pl",
     {"d MMMM", "d MMM", "d MMM y", "LLLL y", "LLL"},
     {"stycznia|lutego|marca|kwietnia|maja|czerwca|lipca|sierpnia|września|października|listopada|grudnia",
      "styczeń|luty|marzec|kwiecień|maj|czerwiec|lipiec|sierpień|wrzesień|październik|listopad|grudzień",
      "sty|lut|mar|kwi|maj|cze|lip|sie|wrz|paź|lis|gru", "sty|lut|mar|kwi|maj|cze|lip|sie|wrz|paź|lis|gru"}},
    {"pt",
     {"d 'de' MMMM", "d 'de' MMM", "d 'de' MMM 'de' y", "MMMM 'de' y", "LLL"},
     {"janeiro|fevereiro|março|abril|maio|junho|julho|agosto|setembro|outubro|novembro|dezembro",
      "janeiro|fevereiro|março|abril|maio|junho|julho|agosto|setembro|outubro|novembro|dezembro",
      "jan.|fev.|mar.|abr.|mai.|jun.|jul.|ago.|set.|out.|nov.|dez.",
      "jan.|fev.|mar.|abr.|mai.|jun.|jul.|ago.|set.|out.|nov.|dez."}},
    {"ru",
     {"d MMMM", "d MMM", "d MMM y\u202F'г'.", "LLLL y\u202F'г'.", "LLL"},
     {"января|февраля|марта|апреля|мая|июня|июля|августа|сентября|октября|ноября|декабря",
      "январь|февраль|март|апрель|май|июнь|июль|август|сентябрь|октябрь|ноябрь|декабрь",
      "янв.|февр.|мар.|апр.|мая|июн.|июл.|авг.|сент.|окт.|нояб.|дек.",
      "янв.|февр.|март|апр.|май|июнь|июль|авг.|сент.|окт.|нояб.|дек."}},
    {"sv",
     {"d MMMM", "d MMM", "d MMM y", "MMMM y", "MMM"},
     {"januari|februari|mars|april|maj|juni|juli|augusti|september|oktober|november|december",
      "januari|februari|mars|april|maj|juni|juli|augusti|september|oktober|november|december",
      "jan.|feb.|mars|apr.|maj|juni|juli|aug.|sep.|okt.|nov.|dec.",
      "jan.|feb.|mars|apr.|maj|juni|juli|aug.|sep.|okt.|nov.|dec."}},
    {"tr",
     {"d MMMM", "d MMM", "d MMM y", "MMMM y", "LLL"},
     {"Ocak|Şubat|Mart|Nisan|Mayıs|Haziran|Temmuz|Ağustos|Eylül|Ekim|Kasım|Aralık",
      "Ocak|Şubat|Mart|Nisan|Mayıs|Haziran|Temmuz|Ağustos|Eylül|Ekim|Kasım|Aralık",
      "Oca|Şub|Mar|Nis|May|Haz|Tem|Ağu|Eyl|Eki|Kas|Ara", "Oca|Şub|Mar|Nis|May|Haz|Tem|Ağu|Eyl|Eki|Kas|Ara"}},
    {"uk",
     {"d MMMM", "d MMM", "d MMM y\u202F'р'.", "LLLL y\u202F'р'.", "LLL"},
     {"січня|лютого|березня|квітня|травня|червня|липня|серпня|вересня|жовтня|листопада|грудня",
      "січень|лютий|березень|квітень|травень|червень|липень|серпень|вересень|жовтень|листопад|грудень",
      "січ.|лют.|бер.|квіт.|трав.|черв.|лип.|серп.|вер.|жовт.|лист.|груд.",
      "січ.|лют.|бер.|квіт.|трав.|черв.|лип.|серп.|вер.|жовт.|лист.|груд."}},
    {"vi",
     {"d MMMM", "d MMM", "d MMM, y", "MMMM 'năm' y", "LLL"},
     {"tháng 1|tháng 2|tháng 3|tháng 4|tháng 5|tháng 6|tháng 7|tháng 8|tháng 9|tháng 10|tháng 11|tháng 12",
      "Tháng 1|Tháng 2|Tháng 3|Tháng 4|Tháng 5|Tháng 6|Tháng 7|Tháng 8|Tháng 9|Tháng 10|Tháng 11|Tháng 12",
      "thg 1|thg 2|thg 3|thg 4|thg 5|thg 6|thg 7|thg 8|thg 9|thg 10|thg 11|thg 12",
      "Thg 1|Thg 2|Thg 3|Thg 4|Thg 5|Thg 6|Thg 7|Thg 8|Thg 9|Thg 10|Thg 11|Thg 12"}},
    {"zh", {"M月d日", "M月d日", "y年M月d日", "y年M月", "LLL"}, {kZhWide, kZhWide, kJaMonths, kJaMonths}},
};

// Month `month` (1-12) of a "|"-separated list of twelve names.
std::string_view month_name(std::string_view list, int month) {
  for (int i = 1; i < month; ++i) list.remove_prefix(list.find('|') + 1);
  return list.substr(0, list.find('|'));
}

std::string number(std::int64_t n, size_t width) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return n < 0 ? "-" + digits : digits;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string lookup_or_marker(std::optional<std::string> text, std::string_view table, std::string_view key,
                             const std::vector<Placeholder>& placeholders, const TextLocale& locale) {
  if (!text) return missing_text_marker(table, key);
  return placeholders.empty() ? std::move(*text) : fill_for_display(*text, placeholders, locale);
}

}  // namespace

std::vector<std::string> parse_country_list(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t comma = text.find(',', pos);
    const std::string_view piece = base::trim(text.substr(pos, comma == std::string_view::npos ? comma : comma - pos));
    const std::string code = base::ascii_upper(piece);
    if (code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
        std::find(out.begin(), out.end(), code) == out.end()) {
      out.push_back(code);
    }
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

std::optional<LocaleSetting> normalize_locale_tag(std::string_view text) {
  std::string t(base::trim(text));
  if (t.empty()) return std::nullopt;
  std::replace(t.begin(), t.end(), '_', '-');
  std::string_view language_part = t;
  std::optional<std::string_view> country_part;
  if (const size_t bar = t.find('|'); bar != std::string::npos) {
    language_part = std::string_view(t).substr(0, bar);
    country_part = std::string_view(t).substr(bar + 1);
  } else if (const size_t dash = t.find('-'); dash != std::string::npos) {
    return LocaleSetting{base::ascii_lower(base::trim(std::string_view(t).substr(0, dash))),
                         parse_country_list(std::string_view(t).substr(dash + 1))};
  }
  std::string language = base::ascii_lower(base::trim(language_part));
  if (language.empty() || !std::all_of(language.begin(), language.end(), is_ascii_letter)) return std::nullopt;
  return LocaleSetting{std::move(language),
                       country_part ? parse_country_list(*country_part) : std::vector<std::string>{}};
}

std::string format_locale_setting(const LocaleSetting& setting) {
  if (setting.countries.empty()) return setting.language;
  std::string out = setting.language + "|";
  for (size_t i = 0; i < setting.countries.size(); ++i) out += (i ? "," : "") + setting.countries[i];
  return out;
}

TextLocale text_locale_from_setting(const LocaleSetting& setting) {
  TextLocale locale{setting.language, std::nullopt};
  if (!setting.countries.empty()) locale.region = setting.countries.front();
  return locale;
}

namespace {

struct SystemLanguage {
  std::mutex lock;
  std::optional<std::string> tag;
};
SystemLanguage& system_language_slot() {
  static SystemLanguage slot;
  return slot;
}

// "fi_FI.UTF-8@euro" as the tag "fi-FI"; none for the C locale or nothing.
std::optional<std::string> tag_of_locale_name(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

}  // namespace

void remember_system_language() {
  std::optional<std::string> tag;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;  // an empty one does not count, as for setlocale
    tag = tag_of_locale_name(value);
    break;
  }
  SystemLanguage& slot = system_language_slot();
  std::lock_guard hold(slot.lock);
  slot.tag = std::move(tag);
}

std::optional<std::string> language_tag(std::string_view text) {
  text = base::trim(text);
  if (text.empty() || text.size() > 64) return std::nullopt;
  bool first = true;
  for (std::string_view rest = text;;) {
    const size_t dash = rest.find('-');
    const std::string_view part = rest.substr(0, dash);
    if (part.empty() || part.size() > 8) return std::nullopt;
    if (first && (part.size() < 2 || !std::all_of(part.begin(), part.end(), is_ascii_letter))) return std::nullopt;
    if (!std::all_of(part.begin(), part.end(), [](char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }))
      return std::nullopt;
    first = false;
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  return std::string(text);
}

bool remember_page_language(std::string_view tag) {
  auto taken = language_tag(tag);
  if (!taken) return false;
  SystemLanguage& slot = system_language_slot();
  std::lock_guard hold(slot.lock);
  slot.tag = std::move(taken);
  return true;
}

std::optional<std::string> system_language() {
  SystemLanguage& slot = system_language_slot();
  std::lock_guard hold(slot.lock);
  return slot.tag;
}

TextLocale text_locale_of_setting(std::optional<std::string_view> setting) {
  if (setting) {
    if (auto read = normalize_locale_tag(*setting)) return text_locale_from_setting(*read);
  }
  if (const auto system = system_language()) {
    if (auto read = normalize_locale_tag(*system)) return with_texts(text_locale_from_setting(*read));
  }
  return TextLocale{"en", std::nullopt};
}

TextLocale with_texts(TextLocale locale) {
  static const std::vector<std::string> shipped = shipped_languages();
  if (std::binary_search(shipped.begin(), shipped.end(), locale.language)) return locale;
  return TextLocale{"en", std::nullopt};
}

std::vector<std::string> shipped_languages() {
  std::vector<std::string> out;
  for (auto& tag : text_table_locales("app")) {
    if (tag.find('-') == std::string::npos) out.push_back(std::move(tag));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> market_codes() {
  std::vector<std::string> out;
  for (const MarketDocument& d : embedded_market_documents()) out.emplace_back(d.code);
  std::sort(out.begin(), out.end());
  return out;
}

LocaleSetting choose_locale_setting(const std::vector<std::string>& candidates,
                                    const std::optional<std::string>& regions) {
  const std::vector<std::string> shipped = shipped_languages();
  LocaleSetting out{"en", regions ? parse_country_list(*regions) : std::vector<std::string>{}};
  for (const std::string& tag : candidates) {
    std::string t(base::trim(tag));
    std::replace(t.begin(), t.end(), '_', '-');
    // A tag of nothing but hyphens names no language (locale_chain would
    // read it as English).
    if (t.find_first_not_of('-') == std::string::npos) continue;
    const std::string language = locale_chain(t).language;
    if (std::binary_search(shipped.begin(), shipped.end(), language)) {
      out.language = language;
      break;
    }
  }
  return out;
}

std::optional<std::string> format_local_date(const TextLocale& locale, int style, std::int64_t year, int month,
                                             int day) {
  if (month < 1 || month > 12 || style < 0 || style > 4 || locale.language.size() != 2) return std::nullopt;
  const DateTable* table = nullptr;
  for (const auto& t : kDateTables) {
    if (t.language == locale.language) table = &t;
  }
  if (!table) return std::nullopt;
  const std::string_view pattern = table->patterns[static_cast<size_t>(style)];
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\'') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
        out.push_back('\'');
        i += 2;
        continue;
      }
      const size_t close = pattern.find('\'', i + 1);
      out.append(pattern.substr(i + 1, close == std::string_view::npos ? close : close - i - 1));
      i = close == std::string_view::npos ? pattern.size() : close + 1;
    } else if (is_ascii_letter(c)) {
      size_t n = 1;
      while (i + n < pattern.size() && pattern[i + n] == c) ++n;
      if (c == 'd') {
        out += number(day, n >= 2 ? 2 : 1);
      } else if (c == 'M' || c == 'L') {
        if (n <= 2) {
          out += number(month, n);
        } else {
          const size_t list = (n == 3 ? 2 : 0) + (c == 'L' ? 1 : 0);
          out.append(month_name(table->months[list], month));
        }
      } else if (c == 'y') {
        out += n == 2 ? number(((year % 100) + 100) % 100, 2) : std::to_string(year);
      }
      i += n;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::string_view full_stop(const TextLocale& locale) {
  return locale.language == "ja" || locale.language == "zh" ? "\u3002" : ".";
}

std::string_view plural_rule(std::string_view language, std::int64_t count) {
  const std::uint64_t n = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  if (language.size() != 2) return n == 1 ? "one" : "other";
  const auto is = [&](std::initializer_list<std::string_view> langs) {
    return std::find(langs.begin(), langs.end(), language) != langs.end();
  };
  const std::uint64_t m10 = n % 10, m100 = n % 100;
  if (is({"ja", "zh", "ko", "id", "vi"})) return "other";
  if (language == "ar") {
    if (n == 0) return "zero";
    if (n == 1) return "one";
    if (n == 2) return "two";
    if (m100 >= 3 && m100 <= 10) return "few";
    if (m100 >= 11) return "many";
    return "other";
  }
  const bool few_ending = m10 >= 2 && m10 <= 4 && !(m100 >= 12 && m100 <= 14);
  if (is({"ru", "uk"})) {
    if (m10 == 1 && m100 != 11) return "one";
    return few_ending ? "few" : "many";
  }
  if (language == "pl") {
    if (n == 1) return "one";
    return few_ending ? "few" : "many";
  }
  if (language == "cs") return n == 1 ? "one" : (n >= 2 && n <= 4 ? "few" : "other");
  if (language == "he") return n == 1 ? "one" : (n == 2 ? "two" : "other");
  if (is({"fr", "pt"})) return n <= 1 ? "one" : "other";
  return n == 1 ? "one" : "other";
}

std::string plural_category(std::string_view table, std::string_view key, std::int64_t count,
                            std::vector<Placeholder> placeholders, const TextLocale& locale) {
  const std::string_view category = plural_rule(locale.language, count);
  placeholders.emplace_back("count", std::to_string(count));
  auto text = lookup_text(table, std::string(key) + "_" + std::string(category), locale);
  if (!text) text = lookup_text(table, std::string(key) + "_other", locale);
  if (!text) return missing_text_marker(table, key);
  return fill_for_display(*text, placeholders, locale);
}

std::string locale_text(std::string_view table, std::string_view key, const std::vector<Placeholder>& placeholders,
                        const TextLocale& locale) {
  const auto text = lookup_text(table, key, locale);
  return lookup_or_marker(text ? std::optional<std::string>(std::string(*text)) : std::nullopt, table, key,
                          placeholders, locale);
}

std::string ui_word(std::string_view table, std::string_view key, const std::vector<Placeholder>& placeholders,
                    const TextLocale& locale) {
  return lookup_or_marker(lookup_ui_word(table, key, locale), table, key, placeholders, locale);
}

}  // namespace qm::decisions
