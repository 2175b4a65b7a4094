/*
 * Counts, over many tag texts, how many times each key is filled, and lists the result as column
 * candidates. add() runs a streaming parse whose Handler collects keys in pending_, and moves them
 * into counts_ only when the whole text has parsed. merge() joins the counts of another counter,
 * and candidates() copies them out sorted.
 */
#include "mapper/library/tag_column_candidate.hpp"

#include <algorithm>
#include <exception>

#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace kal::mapper::library {

using platform::json::Json;

namespace {

// Keeps custom tags apart from record members: a custom tag named title is counted as
// custom:title, beside the member title.
constexpr std::string_view custom_prefix = "custom:";

bool blank(std::string_view text) {
  return platform::text::trim(text).empty();
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const TagColumnCandidate& c) {
  json = nlohmann::ordered_json::object();
  json["key"] = c.key;
  json["filled"] = c.filled;
}

// The SAX side of one text. Depth is the number of open containers: the
// record's members are at depth 1, the entries of custom_tags at depth 2 and
// their items at depth 3.
struct TagKeyCounter::Handler {
  // Chosen by key() at depth 1 and kept until the member's value ends; custom stands for
  // custom_tags, ignored for attached_images.
  enum class Member { none, ordinary, custom, ignored };

  explicit Handler(TagKeyCounter& c) : counter(c) {}

  TagKeyCounter& counter;
  int depth = 0;
  Member member = Member::none;
  // Copied because a container's key is counted only when the container closes, long after the
  // parser has moved on.
  std::string member_key;    // the member being read
  bool filled = false;       // its container has an element
  bool custom_list = false;  // custom_tags is an array
  int item = -1;             // position in the custom entry being read; -1 outside one
  bool name_text = false, value_text = false, value_filled = false;
  std::string name;

  void count(std::string_view prefix, std::string_view k) {
    auto& pending = counter.pending_;
    // Grows only when every kept slot is in use; pending_count_, not the vector's size, tells
    // which slots belong to this text.
    if (counter.pending_count_ == pending.size()) pending.emplace_back();
    std::string& slot = pending[counter.pending_count_++];
    slot.assign(prefix);
    slot.append(k);
  }

  // A scalar; `text` for a string.
  bool value(bool scalar_filled, const std::string* text) {
    switch (depth) {
      case 0:
        return false;  // not an object
      case 1:
        if (member == Member::ordinary && (text ? !blank(*text) : scalar_filled)) count({}, member_key);
        member = Member::none;
        break;
      case 2:
        // Any element fills the container, even null or a blank text, so [null] counts its member.
        if (member == Member::ordinary) filled = true;
        break;
      case 3:
        if (member == Member::custom && item >= 0) {
          if (item == 0 && text) {
            name_text = true;
            name = *text;
          } else if (item == 1 && text) {
            value_text = true;
            value_filled = !blank(*text);
          }
          // Items of other types advance the position too, so a text in third place is never taken
          // for the value.
          ++item;
        }
        break;
      default:
        break;
    }
    return true;
  }

  bool open(bool array) {
    switch (depth) {
      case 0:
        if (array) return false;  // not an object
        break;
      case 1:
        filled = false;
        custom_list = member == Member::custom && array;
        break;
      case 2:
        if (member == Member::ordinary) filled = true;
        // Only an array directly inside the custom_tags array starts an entry; otherwise item
        // stays -1 and the contents are passed over.
        if (member == Member::custom && custom_list && array) {
          item = 0;
          name_text = value_text = value_filled = false;
        }
        break;
      case 3:
        // A nested container takes one position: in ["Mood", ["x"], "Calm"] the array is item 1,
        // value_text stays false and the entry is not counted.
        if (member == Member::custom && item >= 0) ++item;
        break;
      default:
        break;
    }
    ++depth;
    return true;
  }

  bool close() {
    // Lowered first, so the tests below see the depth the closed container stood at: 1 for a
    // member's value, 2 for a custom entry.
    --depth;
    if (depth == 1) {
      if (member == Member::ordinary && filled) count({}, member_key);
      member = Member::none;
      custom_list = false;
    } else if (depth == 2 && member == Member::custom && item >= 0) {
      // ["Mood", "Calm", true] ends with item at 3 and counts custom:Mood; ["Mood", " "] reaches 2
      // but its value is blank.
      if (item >= 2 && name_text && value_text && value_filled) count(custom_prefix, name);
      item = -1;
    }
    return true;
  }

  // nlohmann's SAX interface.
  bool null() { return value(false, nullptr); }
  bool boolean(bool) { return value(true, nullptr); }
  bool number_integer(Json::number_integer_t) { return value(true, nullptr); }
  bool number_unsigned(Json::number_unsigned_t) { return value(true, nullptr); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return value(true, nullptr); }
  bool string(Json::string_t& s) { return value(false, &s); }
  bool binary(Json::binary_t&) { return value(true, nullptr); }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& k) {
    if (depth == 1) {
      member_key = k;
      member = k == "attached_images" ? Member::ignored : k == "custom_tags" ? Member::custom : Member::ordinary;
    } else if (depth == 2 && member == Member::ordinary) {
      filled = true;
    }
    return true;
  }
  // Returning false makes sax_parse report failure instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

TagKeyCounter::TagKeyCounter() = default;
TagKeyCounter::~TagKeyCounter() = default;

void TagKeyCounter::add(std::string_view tags_json) {
  // Drops the keys left by the previous text, which may have failed halfway, while keeping their
  // buffers.
  pending_count_ = 0;
  Handler handler(*this);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(tags_json.begin(), tags_json.end(), &handler);
  } catch (const std::exception&) {
    parsed = false;
  }
  // A text that breaks off after a filled title has title pending, but leaves counts_ untouched.
  if (!parsed) return;
  for (std::size_t i = 0; i < pending_count_; ++i) {
    const std::string& k = pending_[i];
    if (auto it = counts_.find(std::string_view(k)); it != counts_.end())
      ++it->second;
    else
      counts_.emplace(k, 1);
  }
}

void TagKeyCounter::merge(const TagKeyCounter& other) {
  for (const auto& [k, n] : other.counts_) {
    if (auto it = counts_.find(std::string_view(k)); it != counts_.end())
      it->second += n;
    else
      counts_.emplace(k, n);
  }
}

std::vector<TagColumnCandidate> TagKeyCounter::candidates() const {
  std::vector<TagColumnCandidate> out;
  out.reserve(counts_.size());
  for (const auto& [k, n] : counts_) out.push_back({k, n});
  // The map has no fixed order, so equal counts need the key to settle them: genre 5, album 5,
  // title 9 come out as title, album, genre.
  std::sort(out.begin(), out.end(), [](const TagColumnCandidate& a, const TagColumnCandidate& b) {
    return a.filled != b.filled ? a.filled > b.filled : a.key < b.key;
  });
  return out;
}

}  // namespace kal::mapper::library
