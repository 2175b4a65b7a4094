/*
 * Reads one search hit from a result row and writes it as a JSON object with the same names.
 */
#include "mapper/library/search_result.hpp"

#include "platform/db/row.hpp"
#include "platform/json/json.hpp"

namespace kal::mapper::library {

namespace db = platform::db;

db::DbResult<SearchResult> search_result_from_row(const db::Row& row) {
  SearchResult s;
  db::RowReader r(row);
  r("id", s.id)("result_type", s.result_type)("title", s.title)("subtitle", s.subtitle);
  r("thumbnail_path", s.thumbnail_path)("path", s.path)("library_id", s.library_id);
  // Both chains of reads share this reader, so a single test after the last one decides between
  // the error and the record.
  if (!r) return db::fail(r.error());
  return s;
}

void to_json(nlohmann::ordered_json& json, const SearchResult& s) {
  json = nlohmann::ordered_json::object();
  json["id"] = s.id;
  json["result_type"] = s.result_type;
  json["title"] = s.title;
  json["subtitle"] = s.subtitle;
  json["thumbnail_path"] = s.thumbnail_path;
  json["path"] = s.path;
  json["library_id"] = s.library_id;
}

}  // namespace kal::mapper::library
