// The feed's text readers: HTML made plain, dates.
#include <array>

#include "core/podcast/feed.hpp"
#include "helper/xml/xml.hpp"
#include "platform/db/datetime.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::podcast::feed {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_block_tag(std::string_view name) {
  static constexpr std::array<std::string_view, 15> blocks = {
      "p", "br", "li", "ul", "ol", "tr", "td", "h1", "h2", "h3", "h4", "h5", "h6", "div", "blockquote"};
  for (const std::string_view b : blocks) {
    // Equal lengths keep name[i] in range and make the match a whole-name one: "pre" is not "p".
    if (b.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < b.size() && same; ++i) same = platform::text::ascii_lower(name[i]) == b[i];
    if (same) return true;
  }
  return false;
}

// The name of a tag's text (between "<" and ">"): leading "/" skipped, up to
// white space or "/".
std::string_view tag_name(std::string_view tag) {
  while (tag.starts_with('/')) tag.remove_prefix(1);
  std::size_t pos = 0;
  while (pos < tag.size()) {
    if (tag[pos] == '/') return tag.substr(0, pos);
    // Kept because next_code_point moves `pos` past the white space. "/p" gives "p", "br/" gives
    // "br" and "p class=x" gives "p".
    const std::size_t here = pos;
    if (platform::text::is_white_space(platform::text::next_code_point(tag, pos))) return tag.substr(0, here);
  }
  return tag;
}

struct Entity {
  std::string_view name;  // between "&" and ";"
  std::string_view text;
};

// Names are matched with their case, which is why eacute and Eacute have a row each. An entity not
// listed here stays in the text as written.
constexpr std::array<Entity, 33> entities = {{
    {"nbsp", " "},       {"eacute", "é"}, {"egrave", "è"}, {"ecirc", "ê"},  {"euml", "ë"},   {"agrave", "à"},
    {"acirc", "â"},      {"ccedil", "ç"}, {"icirc", "î"},  {"iuml", "ï"},   {"ocirc", "ô"},  {"ouml", "ö"},
    {"ucirc", "û"},      {"ugrave", "ù"}, {"uuml", "ü"},   {"Eacute", "É"}, {"Agrave", "À"}, {"Ccedil", "Ç"},
    {"oelig", "œ"},      {"szlig", "ß"},  {"ntilde", "ñ"}, {"rsquo", "’"},  {"lsquo", "‘"},  {"ldquo", "“"},
    {"rdquo", "”"},      {"laquo", "«"},  {"raquo", "»"},  {"hellip", "…"}, {"ndash", "–"},  {"mdash", "—"},
    {"euro", "€"},       {"copy", "©"},   {"deg", "°"},
}};

// The entities of the table replaced. No replacement holds "&" or a letter
// of a name, so one pass equals replacing them one after the other.
std::string replace_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    i = amp + 1;
    bool replaced = false;
    for (const Entity& e : entities) {
      const std::string_view rest = text.substr(i);
      // The name must be closed by ";", so "&copy=1" is left alone. The strict size test keeps the
      // read of that ";" in range.
      if (rest.size() > e.name.size() && rest.starts_with(e.name) && rest[e.name.size()] == ';') {
        out.append(e.text);
        i += e.name.size() + 1;
        replaced = true;
        break;
      }
    }
    // Puts the "&" back and resumes right after it, not after the next word, so "&&eacute;"
    // becomes "&é".
    if (!replaced) out += '&';
  }
  out.append(text.substr(i));
  return out;
}

// The RFC 2822 date-time grammar over a text, white space and comments
// between tokens.
class DateReader {
 public:
  // Holds a view, so the text must outlive the reader. The position only moves forward and is not
  // restored when skip_space or number fails, so a caller has to give up at that point; a failed
  // eat consumes nothing and can be used to test for an optional character.
  explicit DateReader(std::string_view text) : s_(text) {}

  // Skips white space and (nested) comments; false for an unclosed comment.
  bool skip_space() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
        continue;
      }
      if (c != '(') return true;
      // In "(a (b) c)" the depth goes 1, 2, 1, 0, and the comment ends at 0. The outer loop then
      // goes on, so several comments in a row are skipped.
      int depth = 0;
      while (pos_ < s_.size()) {
        const char d = s_[pos_++];
        if (d == '\\') {
          // An escaped character is stepped over, so "\\)" closes nothing. After a final backslash
          // the position lies beyond the end, hence bounds tests with < and >= rather than
          // equality.
          ++pos_;
        } else if (d == '(') {
          ++depth;
        } else if (d == ')' && --depth == 0) {
          break;
        }
      }
      if (depth != 0) return false;
    }
    return true;
  }

  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool peek_letter() const { return pos_ < s_.size() && is_ascii_letter(s_[pos_]); }

  bool eat(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) return ++pos_, true;
    return false;
  }

  // A run of ASCII letters, lower-cased.
  std::string word() {
    std::string out;
    while (pos_ < s_.size() && is_ascii_letter(s_[pos_])) out += platform::text::ascii_lower(s_[pos_++]);
    return out;
  }

  // Between `min` and `max` digits.
  bool number(std::size_t min, std::size_t max, int& out, std::size_t* count = nullptr) {
    std::size_t n = 0;
    out = 0;
    while (pos_ < s_.size() && n < max && s_[pos_] >= '0' && s_[pos_] <= '9') {
      out = out * 10 + (s_[pos_++] - '0');
      ++n;
    }
    // A further digit is a failure, not a rest for the next token: "123" read with a maximum of 2
    // gives false. Callers ask for 4 digits at most, so the int cannot overflow.
    if (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') return false;
    if (count != nullptr) *count = n;
    return n >= min;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

constexpr std::array<std::string_view, 12> month_names = {"january", "february", "march",     "april",
                                                          "may",     "june",     "july",      "august",
                                                          "september", "october", "november", "december"};
constexpr std::array<std::string_view, 7> day_names = {"monday", "tuesday",  "wednesday", "thursday",
                                                       "friday", "saturday", "sunday"};

// A name given in full or by its first three letters.
template <std::size_t N>
int name_index(const std::array<std::string_view, N>& names, std::string_view word) {
  // The length test keeps the empty word, which word() returns when no letter follows, from
  // matching every name as a prefix. "sep" and "september" are found, "sept" is not.
  for (std::size_t i = 0; i < N; ++i)
    if (word == names[i] || (word.size() == 3 && names[i].starts_with(word))) return static_cast<int>(i);
  return -1;
}

// Minutes east of UTC of an alphabetic zone; false when unknown.
bool zone_offset(std::string_view zone, int& minutes) {
  struct Zone {
    std::string_view name;
    int hours;
  };
  static constexpr std::array<Zone, 12> zones = {{{"ut", 0},
                                                  {"utc", 0},
                                                  {"gmt", 0},
                                                  {"z", 0},
                                                  {"est", -5},
                                                  {"edt", -4},
                                                  {"cst", -6},
                                                  {"cdt", -5},
                                                  {"mst", -7},
                                                  {"mdt", -6},
                                                  {"pst", -8},
                                                  {"pdt", -7}}};
  // Expects lower case, as word() delivers it. "est" gives -300; `minutes` is left untouched when
  // the zone is unknown.
  for (const Zone& z : zones) {
    if (z.name == zone) {
      minutes = z.hours * 60;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string plain_text(std::string_view html) {
  std::string bare;
  bare.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    bare.append(html.substr(i, lt - i));
    const char next = lt + 1 < html.size() ? html[lt + 1] : '\0';
    // In "3 < 5" the "<" is followed by a space, so it is kept as text and the scan goes on behind
    // it.
    if (!is_ascii_letter(next) && next != '/' && next != '!' && next != '?') {
      bare += '<';
      i = lt + 1;
      continue;
    }
    const std::size_t gt = html.find('>', lt + 1);
    if (gt == std::string_view::npos) {
      // A tag that is never closed drops the rest of the text: with `i` at the end, the append
      // after the loop adds nothing.
      i = html.size();
      break;
    }
    // Keeps words apart: "one<br>two" becomes "one two", while "b<i>o</i>" becomes "bo". Surplus
    // spaces vanish in the final collapse.
    if (is_block_tag(tag_name(html.substr(lt + 1, gt - lt - 1)))) bare += ' ';
    i = gt + 1;
  }
  if (i < html.size()) bare.append(html.substr(i));
  // References are decoded after the tags are out, so "&lt;b&gt;" ends as the visible text "<b>"
  // instead of being removed as a tag. The entity table comes last, so "&amp;eacute;" also ends as
  // "é".
  std::string decoded = helper::xml::decode(bare);
  if (decoded.find('&') != std::string::npos) decoded = replace_entities(decoded);
  return platform::text::collapse_white_space(decoded);
}

std::optional<FeedTime> rfc2822(std::string_view text) {
  using namespace std::chrono;
  DateReader r(text);
  if (!r.skip_space()) return std::nullopt;
  if (r.peek_letter()) {
    // The day name must be a known one but is not compared with the date. Its comma may be
    // missing.
    if (name_index(day_names, r.word()) < 0 || !r.skip_space()) return std::nullopt;
    r.eat(',');
    if (!r.skip_space()) return std::nullopt;
  }
  int d = 0, mo = 0, y = 0, h = 0, mi = 0, sec = 0;
  std::size_t year_digits = 0;
  if (!r.number(1, 2, d) || !r.skip_space()) return std::nullopt;
  // name_index gives -1 for an unknown or missing name, so 0 means no month and valid months run
  // from 1 to 12.
  mo = name_index(month_names, r.word()) + 1;
  if (mo == 0 || !r.skip_space()) return std::nullopt;
  if (!r.number(2, 4, y, &year_digits) || (year_digits != 2 && year_digits != 4) || !r.skip_space())
    return std::nullopt;
  // 49 becomes 2049 and 50 becomes 1950. Three-digit years were refused above.
  if (year_digits == 2) y += y < 50 ? 2000 : 1900;
  if (!r.number(1, 2, h) || !r.skip_space() || !r.eat(':') || !r.skip_space() || !r.number(2, 2, mi) ||
      !r.skip_space())
    return std::nullopt;
  if (r.eat(':')) {
    if (!r.skip_space() || !r.number(2, 2, sec) || !r.skip_space()) return std::nullopt;
  }
  int offset = 0;  // minutes east of UTC
  if (const char sign = r.peek(); sign == '+' || sign == '-') {
    r.eat(sign);
    int hh = 0, mm = 0;
    std::size_t n = 0;
    // Up to four digits are read as one number: "+0530" gives 530, split into 5 and 30, an offset
    // of 330 minutes. With two digits, as in "+05:30", a colon and the minutes must follow.
    if (!r.number(2, 4, hh, &n) || n == 3) return std::nullopt;
    if (n == 4) {
      mm = hh % 100;
      hh /= 100;
    } else if (!r.eat(':') || !r.number(2, 2, mm)) {
      return std::nullopt;
    }
    if (mm >= 60) return std::nullopt;
    offset = (hh * 60 + mm) * (sign == '-' ? -1 : 1);
  } else if (!r.peek_letter() || !zone_offset(r.word(), offset)) {
    return std::nullopt;
  }
  // Anything left after the zone, other than white space and comments, refuses the whole date.
  if (!r.skip_space() || !r.at_end()) return std::nullopt;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // FeedTime's nanoseconds reach from 1677 to 2262.
  if (!date.ok() || y < 1678 || y > 2261 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  // A second of 60 is accepted and simply added, so 23:59:60 becomes 00:00:00 of the next day.
  const sys_seconds local = sys_days(date) + hours(h) + minutes(mi) + seconds(sec);
  // The offset counts east of UTC, so it is subtracted: 10:00 at -0800 becomes 18:00. The largest
  // numeric zone, 99:59, moves the time by little more than four days, which the year limits leave
  // room for.
  return FeedTime(local - minutes(offset));
}

std::optional<FeedTime> publication_date(std::string_view text) {
  text = platform::text::trim(text);
  if (std::optional<FeedTime> t = rfc2822(text)) return t;
  if (std::optional<platform::db::Timestamp> t = platform::db::parse_timestamp(text)) return *t;
  // Serves day names that rfc2822 does not know: in "lun., 06 Jan 2025 10:00:00 +0100" the part
  // after the comma is a complete date by itself.
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  return rfc2822(platform::text::trim(text.substr(comma + 1)));
}

}  // namespace kal::core::podcast::feed
