/*
 * Reads chapter lists from a podcast chapters file and from the app's own stored form, and writes
 * that stored form. parse_json passes what it collects through tidy, which filters, sorts and
 * thins the list. from_json only checks the shape and returns the list as stored, so cleaning has
 * to happen before to_json. The two readers also fail differently: parse_json gives none without a
 * reason, from_json an error with a text.
 */
#include "core/podcast/chapters.hpp"

#include <algorithm>
#include <cmath>

#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::podcast::chapters {
namespace {

using platform::json::Json;

// Minimum distance between two kept chapters, in seconds.
constexpr double min_gap = 0.5;

// Total order of doubles for finite values: -0 before +0.
bool start_before(const Chapter& a, const Chapter& b) {
  // Equal starts fall through to the sign, since -0 and +0 compare equal with `!=`.
  if (a.start != b.start) return a.start < b.start;
  return std::signbit(a.start) && !std::signbit(b.start);
}

// A member that may be absent or null; false when present with another type.
template <class Test>
bool optional_member(const Json& object, std::string_view key, Test is_type, const Json*& out) {
  // `out` is cleared first, so after a true result null means absent or null, and a non-null
  // pointer refers into `object`, which must outlive it.
  out = nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!is_type(*it)) return false;
  out = &*it;
  return true;
}

bool is_string(const Json& v) { return v.is_string(); }
bool is_boolean(const Json& v) { return v.is_boolean(); }

}  // namespace

std::optional<std::string> web_url(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = platform::text::trim(*text);
  if (trimmed.starts_with("https://") || trimmed.starts_with("http://")) return std::string(trimmed);
  return std::nullopt;
}

std::vector<Chapter> tidy(std::vector<Chapter> list) {
  // This must precede the sort: a NaN start would break the ordering that stable_sort relies on. A
  // start of -0 passes, as it is not below zero.
  std::erase_if(list, [](const Chapter& c) { return !std::isfinite(c.start) || c.start < 0; });
  if (list.size() < 2) return {};
  std::stable_sort(list.begin(), list.end(), start_before);
  std::vector<Chapter> kept;
  kept.reserve(list.size());
  for (Chapter& c : list) {
    // The gap is measured from the last chapter kept, not the last one seen: of 0, 0.4 and 0.8
    // only 0.4 is dropped.
    if (!kept.empty() && c.start - kept.back().start < min_gap) continue;
    kept.push_back(std::move(c));
  }
  // Thinning can leave a single chapter, as with 10 and 10.2, so the count is tested again.
  if (kept.size() < 2) return {};
  return kept;
}

std::optional<std::vector<Chapter>> parse_json(std::string_view text) {
  auto doc = platform::json::parse(text);
  // In this function `{}` is an empty optional, meaning a faulty document, whereas the `{}`
  // returned by tidy is an empty list.
  if (!doc || !doc->is_object()) return {};
  std::vector<Chapter> list;
  const auto entries = doc->find("chapters");
  if (entries == doc->end()) return {};
  if (!entries->is_array()) return {};
  for (const Json& entry : *entries) {
    if (!entry.is_object()) return {};
    const auto start = entry.find("startTime");
    if (start == entry.end() || !start->is_number()) return {};
    const Json* title = nullptr;
    const Json* url = nullptr;
    const Json* toc = nullptr;
    if (!optional_member(entry, "title", is_string, title) || !optional_member(entry, "url", is_string, url) ||
        !optional_member(entry, "toc", is_boolean, toc))
      return {};
    // The skip follows the type checks, so a hidden entry with a wrongly typed member still fails
    // the whole document.
    if (toc != nullptr && !toc->get<bool>()) continue;
    Chapter c;
    c.start = start->get<double>();
    if (title != nullptr) c.title = std::string(platform::text::trim(title->get_ref<const std::string&>()));
    // An address of another scheme only leaves the chapter without a link; the chapter itself
    // stays.
    if (url != nullptr) c.url = web_url(url->get_ref<const std::string&>());
    list.push_back(std::move(c));
  }
  return tidy(std::move(list));
}

std::string to_json(const std::vector<Chapter>& list) {
  Json array = Json::array();
  for (const Chapter& c : list) {
    Json object = {{"start", c.start}, {"title", c.title}};
    if (c.url) object["url"] = *c.url;
    array.push_back(std::move(object));
  }
  // With the replace handler, ill-formed UTF-8 in a title becomes U+FFFD; the default handler
  // would throw.
  return array.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<std::vector<Chapter>> from_json(std::string_view text) {
  auto doc = platform::json::parse(text);
  if (!doc) return fail(std::move(doc.error()));
  if (!doc->is_array()) return fail("invalid type: expected a sequence of chapters");
  std::vector<Chapter> list;
  list.reserve(doc->size());
  for (const Json& object : *doc) {
    if (!object.is_object()) return fail("invalid type: expected struct Chapter");
    const auto start = object.find("start");
    const auto title = object.find("title");
    if (start == object.end()) return fail("missing field `start`");
    if (title == object.end()) return fail("missing field `title`");
    const Json* url = nullptr;
    if (!start->is_number() || !title->is_string() || !optional_member(object, "url", is_string, url))
      return fail("invalid type in struct Chapter");
    Chapter c{start->get<double>(), title->get<std::string>(), std::nullopt};
    if (url != nullptr) c.url = url->get<std::string>();
    list.push_back(std::move(c));
  }
  return list;
}

}  // namespace kal::core::podcast::chapters
