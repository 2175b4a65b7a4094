/*
 * Turns one result row into a sidebar pin and the pin into a JSON object.
 */
#include "mapper/library/library_pin_view.hpp"

#include "platform/db/row.hpp"
#include "platform/json/json.hpp"

namespace kal::mapper::library {

namespace db = platform::db;

db::DbResult<LibraryPinView> library_pin_view_from_row(const db::Row& row) {
  LibraryPinView p;
  db::RowReader r(row);
  r("kind", p.kind)("id", p.id)("title", p.title)("subtitle", p.subtitle)("cover", p.cover);
  // The chained reads are checked once here, before the record is returned, so a failed read
  // yields the error and no half-read pin.
  if (!r) return db::fail(r.error());
  return p;
}

void to_json(nlohmann::ordered_json& json, const LibraryPinView& p) {
  json = nlohmann::ordered_json::object();
  json["kind"] = p.kind;
  json["id"] = p.id;
  json["title"] = p.title;
  json["subtitle"] = p.subtitle;
  json["cover"] = p.cover;
}

}  // namespace kal::mapper::library
