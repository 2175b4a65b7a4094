/*
 * Writes a library folder record as a JSON object, one key per field. Database timestamps go
 * through format_datetime and the other fields are assigned directly, with the caller's value
 * replaced rather than merged into.
 */
#include "entity/library/library_dir.hpp"

#include "platform/json/datetime.hpp"
#include "platform/json/json.hpp"

namespace kal::entity::library {

void to_json(nlohmann::ordered_json& json, const LibraryDir& d) {
  using platform::json::format_datetime;
  json = nlohmann::ordered_json::object();
  json["id"] = d.id;
  json["library_id"] = d.library_id;
  json["path"] = d.path;
  json["name"] = d.name;
  json["is_recursive"] = d.is_recursive;
  json["is_active"] = d.is_active;
  json["watch_enabled"] = d.watch_enabled;
  json["include_patterns"] = d.include_patterns;
  json["exclude_patterns"] = d.exclude_patterns;
  json["total_files"] = d.total_files;
  json["total_size"] = d.total_size;
  // Only this date is optional, so it is tested before being dereferenced; created_at and
  // updated_at below are plain values and need no null branch.
  if (d.last_scan_at)
    json["last_scan_at"] = format_datetime(*d.last_scan_at);
  else
    json["last_scan_at"] = nullptr;
  json["scan_status"] = d.scan_status;
  json["scan_error"] = d.scan_error;
  json["created_at"] = format_datetime(d.created_at);
  json["updated_at"] = format_datetime(d.updated_at);
}

}  // namespace kal::entity::library
