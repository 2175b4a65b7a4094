#pragma once
// A record written as many rows of one shape: the object's keys are made once
// and each row only sets the values of its slots, in key order, reusing the
// slots' text storage from the row before. Serialisation files only (pulls in
// nlohmann/json).
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/db/datetime.hpp"
#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"

namespace kal::mapper::library::slots {

using platform::json::Json;

// An object with these keys, in this order, all null.
inline Json make_shape(std::span<const std::string_view> keys) {
  Json j = Json::object();
  for (std::string_view key : keys) j[std::string(key)] = nullptr;
  return j;
}

inline void put(Json& slot, const std::string& text) {
  if (slot.is_string())
    slot.get_ref<std::string&>().assign(text);
  else
    slot = text;
}
inline void put(Json& slot, std::string_view text) {
  if (slot.is_string())
    slot.get_ref<std::string&>().assign(text);
  else
    slot = std::string(text);
}
inline void put(Json& slot, const std::optional<std::string>& text) {
  if (text)
    put(slot, *text);
  else
    slot = nullptr;
}
inline void put(Json& slot, std::int64_t n) {
  slot = n;
}
inline void put(Json& slot, std::int32_t n) {
  slot = static_cast<std::int64_t>(n);
}
inline void put(Json& slot, bool b) {
  slot = b;
}
template <class I>
void put(Json& slot, const std::optional<I>& n) {
  if (n)
    put(slot, *n);
  else
    slot = nullptr;
}
// A number that is not finite is written as null, as dump() does.
inline void put(Json& slot, double d) {
  if (std::isfinite(d))
    slot = d;
  else
    slot = nullptr;
}
inline void put(Json& slot, const std::optional<double>& d) {
  if (d)
    put(slot, *d);
  else
    slot = nullptr;
}
inline void put(Json& slot, const platform::db::Timestamp& t) {
  put(slot, platform::json::format_datetime(t));
}
inline void put(Json& slot, const std::optional<platform::db::Timestamp>& t) {
  if (t)
    put(slot, *t);
  else
    slot = nullptr;
}

}  // namespace kal::mapper::library::slots
