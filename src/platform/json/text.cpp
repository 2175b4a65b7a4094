#include "platform/json/text.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/json/errors.hpp"

namespace kal::platform::json {
namespace {

// The value built from the parser's events, with a set of seen keys per open
// object; with `outer_keys` set, only those keys of the outermost object are
// watched, and a repeated key keeps its first place and its later value.
// An object's members are gathered with movable keys and put in it at its end,
// their count known: the ordered object's vector of (const key, value) pairs
// never grows, as growing it copies every member built so far, deeply.
class StrictBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  StrictBuilder(Json& root, std::optional<std::span<const std::string_view>> outer_keys)
      : root_(root), outer_keys_(outer_keys) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool v) { return add(Json(v)); }
  bool number_integer(number_integer_t v) { return add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return add(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return add(Json(v)); }
  // The parser lets its strings be moved from.
  bool string(string_t& v) { return add(Json(std::move(v))); }
  bool binary(binary_t& v) { return add(Json(std::move(v))); }
  bool start_object(std::size_t) {
    frames_.emplace_back().object = true;
    return true;
  }
  bool key(string_t& k) {
    Frame& top = frames_.back();
    if (watched(k) && !top.keys.insert(k).second) {
      duplicate_ = k;
      return false;
    }
    top.key = std::move(k);
    return true;
  }
  bool end_object() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    Json value = Json::object();
    auto& members = value.get_ref<Json::object_t&>();
    members.reserve(frame.members.size());
    for (auto& [k, v] : frame.members) {
      // Only unwatched keys can repeat.
      const auto same = outer_keys_ ? std::ranges::find(members, k, &Member::first) : members.end();
      if (same != members.end())
        same->second = std::move(v);
      else
        members.emplace_back(std::move(k), std::move(v));
    }
    return add(std::move(value));
  }
  bool start_array(std::size_t) {
    frames_.emplace_back();
    return true;
  }
  bool end_array() {
    Json value(std::move(frames_.back().items));
    frames_.pop_back();
    return add(std::move(value));
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

  const std::optional<std::string>& duplicate() const { return duplicate_; }

 private:
  using Member = Json::object_t::value_type;
  struct Frame {
    bool object = false;
    Json::array_t items;
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_set<std::string> keys;
    std::string key;  // of the member whose value comes next
  };

  bool add(Json&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
    } else if (Frame& top = frames_.back(); top.object) {
      top.members.emplace_back(std::move(top.key), std::move(value));
    } else {
      top.items.push_back(std::move(value));
    }
    return true;
  }

  // A key of the outermost object (the only open frame) when `outer_keys` is set.
  bool watched(const string_t& k) const {
    if (!outer_keys_) return true;
    return frames_.size() == 1 && std::find(outer_keys_->begin(), outer_keys_->end(), k) != outer_keys_->end();
  }

  Json& root_;
  std::optional<std::span<const std::string_view>> outer_keys_;
  std::vector<Frame> frames_;
  std::optional<std::string> duplicate_;
};

Result<Json> parse_with(std::string_view text, std::optional<std::span<const std::string_view>> outer_keys) {
  Json root;
  StrictBuilder builder(root, outer_keys);
  try {
    if (!Json::sax_parse(text, &builder)) {
      if (builder.duplicate()) return fail(duplicate_field(*builder.duplicate()));
      return fail("invalid JSON");
    }
  } catch (const Json::exception& e) {
    return fail(exception_text(e));
  }
  return root;
}

}  // namespace

Result<Json> parse(std::string_view text) {
  return parse_with(text, std::nullopt);
}

Result<Json> parse(std::string_view text, std::span<const std::string_view> outer_keys) {
  return parse_with(text, outer_keys);
}

Result<std::string> dump(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    return fail(exception_text(e));
  }
}

std::string exception_text(const std::exception& error) {
  std::string_view text = error.what();
  if (dynamic_cast<const Json::exception*>(&error) != nullptr && text.starts_with("[json.exception.")) {
    if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace kal::platform::json
