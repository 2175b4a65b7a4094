#include "commands/tags/rename_command.hpp"

#include <utility>

#include "commands/tags/tag_command.hpp"
#include "core/tag_pattern/pattern.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "service/library/move_service.hpp"

namespace kal::commands::tags {
namespace move = service::library::move_service;
using platform::json::Json;

namespace {

inline constexpr std::int64_t default_list_limit = 20;

Result<handler::JsonText> as_text(const Json& json) {
  auto text = platform::json::dump(json);
  if (!text) return fail(std::move(text.error()));
  return handler::JsonText{std::move(*text)};
}

Json outcome_json(const move::MoveOutcome& outcome) {
  Json json = Json::object();
  json["batch_id"] = outcome.batch_id;
  json["succeeded"] = outcome.succeeded;
  Json failed = Json::array();
  for (const auto& f : outcome.failed) {
    Json item = Json::object();
    item["path"] = f.path;
    item["message"] = f.message;
    failed.push_back(std::move(item));
  }
  json["failed"] = std::move(failed);
  Json moved = Json::array();
  for (const auto& [from, to] : outcome.moved) moved.push_back(Json::array({from, to}));
  json["moved"] = std::move(moved);
  return json;
}

}  // namespace

Result<std::vector<std::string>> check_pattern(const std::string& pattern) {
  return core::tag_pattern::check_pattern(pattern);
}

Result<handler::JsonText> list_batch_journal(state::AppState& state, std::optional<std::int64_t> limit) {
  auto rows = move::list_batches(state.pool, limit.value_or(default_list_limit));
  if (!rows) return fail(std::move(rows.error()));
  Json list = Json::array();
  for (const auto& e : *rows) {
    Json json = Json::object();
    json["id"] = e.id;
    json["kind"] = e.kind;
    json["pattern"] = e.pattern;
    json["created_at"] = e.created_at;
    json["total"] = e.total;
    json["succeeded"] = e.succeeded;
    json["failed"] = e.failed;
    json["undone_at"] = e.undone_at;
    list.push_back(std::move(json));
  }
  return as_text(list);
}

Result<handler::JsonText> undo_batch(state::AppState& state, platform::shell::App& /*app*/,
                                     const std::string& batch_id) {
  auto kind = move::batch_kind(state.pool, batch_id);
  if (!kind) return fail(std::move(kind.error()));
  if (kind->second) return fail("Ce lot a déjà été annulé.");
  if (kind->first != "tags") {
    // Rename and restructure batches are not written yet; none can exist.
    return fail("Lot introuvable.");
  }
  auto rows = move::tags_to_restore(state.pool, batch_id);
  if (!rows) return fail(std::move(rows.error()));
  move::MoveOutcome outcome;
  outcome.batch_id = batch_id;
  std::vector<std::int64_t> restored;
  for (const auto& row : *rows) {
    if (auto done = restore_tags(state.pool, row.path, row.tags_before); !done) {
      outcome.failed.push_back({row.path, std::move(done.error())});
      continue;
    }
    ++outcome.succeeded;
    restored.push_back(row.id);
  }
  move::mark_tags_undone(state.pool, batch_id, restored);
  return as_text(outcome_json(outcome));
}

}  // namespace kal::commands::tags
