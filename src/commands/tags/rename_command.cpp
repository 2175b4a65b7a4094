/*
 * Plans, orders, applies and undoes the tag editor's file renames, and answers the page in JSON
 * text. Arguments are read into small structs, then handed to the pattern planner, which works out
 * the targets, or to the move service, which handles the moves and the journal. Applying takes its
 * own list of pairs and does not look back at an earlier preview. Undo branches on the batch's
 * kind: moves go back through the move service, tags through restore_tags, one file at a time. A
 * single file's failure travels inside the outcome, while an error result means that the request
 * as a whole stopped.
 */
#include "commands/tags/rename_command.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>
#include <utility>

#include "commands/tags/tag_command.hpp"
#include "core/tag_pattern/pattern.hpp"
#include "core/tag_pattern/planner.hpp"
#include "platform/json/errors.hpp"
#include "platform/json/json.hpp"
#include "platform/json/read.hpp"
#include "platform/json/record.hpp"
#include "platform/json/text.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_dir_repository.hpp"
#include "repository/library/track_path_repository.hpp"
#include "service/library/move_service.hpp"

namespace kal::commands::tags {
namespace move = service::library::move_service;
namespace planner = core::tag_pattern;
namespace fs = std::filesystem;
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
  // Each list starts as an explicit empty array. A default Json is null, so a batch without
  // failures would otherwise answer null where the page expects a list.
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
  Json left = Json::array();
  for (const auto& l : outcome.left) {
    Json item = Json::object();
    item["path"] = l.path;
    item["to"] = l.to;
    item["taken"] = l.taken;
    item["message"] = l.message;
    left.push_back(std::move(item));
  }
  json["left"] = std::move(left);
  return json;
}

// The page's tag keys and the pattern's field names.
constexpr std::pair<std::string_view, std::string_view> tag_fields[] = {
    {"title", "title"},     {"artist", "artist"}, {"album", "album"},       {"album_artist", "albumartist"},
    {"year", "year"},       {"genre", "genre"},   {"composer", "composer"}, {"track_number", "track"},
    {"disc_number", "disc"}};

// Gives the planner a value for each name in tag_fields. A key that is absent or holds something
// other than a string becomes an empty string, so no field name is left out: a title "Intro" with
// a null year gives title "Intro" and year "".
planner::FileInput file_input(const RenameInput& file) {
  planner::FileInput input{file.path, {}};
  for (const auto& [key, field] : tag_fields) {
    std::string value;
    if (auto it = file.tags.find(key); it != file.tags.end() && it->is_string())
      value = it->get<std::string>();
    input.values.emplace(std::string(field), std::move(value));
  }
  // The extension comes from the path, not from the page's tags; a key named ext in them has no
  // effect.
  input.values.emplace("ext", planner::extension_of(file.path));
  return input;
}

// Whether `root` is one of the libraries' active folders (by canonical
// path). Error: "Vérification des chemins : {}".
Result<bool> is_library_folder(state::AppState& state, const std::string& root) {
  auto folders = repository::library::LibraryDirRepository::all_active_paths(state.pool);
  if (!folders) return fail(fmt::format("Vérification des chemins : {}", folders.error().text()));
  std::error_code ec;
  // Canonical paths have links and dot segments resolved, so /music/pop/../rock and /music/rock
  // compare equal. A root that does not exist or is not a directory answers false instead of an
  // error.
  const auto wanted = fs::canonical(fs::path(root), ec);
  if (ec || !fs::is_directory(wanted, ec)) return false;
  // A library folder that cannot be resolved, such as one deleted since, is passed over and the
  // remaining ones are still compared.
  for (const auto& folder : *folders) {
    std::error_code fec;
    if (fs::canonical(fs::path(folder), fec) == wanted && !fec) return true;
  }
  return false;
}

// Describes one planned move for the page and reports through `blocked` whether it is held back.
// `known` says that the library already has a file at the target. Chain is listed among the issues
// but does not block: a move with Chain alone stays ready, one with Chain and MissingFields is
// blocked.
Json view_json(const planner::PlannedMove& move, bool known, bool& blocked) {
  blocked = known;
  Json issues = Json::array();
  Json missing = Json::array();
  bool missing_taken = false;
  for (const auto& issue : move.issues) {
    issues.push_back(std::string(issue.code()));
    if (issue.kind != planner::PlanIssue::Kind::Chain) blocked = true;
    // The field names come from the first MissingFields issue; a later one would add its code to
    // `issues` but not its fields.
    if (issue.kind == planner::PlanIssue::Kind::MissingFields && !missing_taken) {
      for (const auto& m : issue.missing) missing.push_back(m);
      missing_taken = true;
    }
  }
  if (known) issues.push_back("known_in_library");
  Json json = Json::object();
  json["from"] = move.from;
  json["from_name"] = planner::file_name(move.from);
  json["to"] = move.to;
  json["to_name"] = planner::file_name(move.to);
  json["unchanged"] = move.unchanged;
  json["blocked"] = blocked;
  json["issues"] = std::move(issues);
  json["missing"] = std::move(missing);
  return json;
}

}  // namespace

Result<RenameInput> read_json(const Json& value, std::type_identity<RenameInput>) {
  RenameInput input;
  platform::json::RecordReader r(value, "struct RenameInput");
  r.field("path", input.path).field("tags", input.tags);
  auto read = r.finish(std::move(input));
  // `tags` is held as raw JSON, so its kind has to be checked separately. file_input looks keys up
  // by name and needs an object.
  if (read && !read->tags.is_object()) return fail(platform::json::invalid_type(read->tags, "a map"));
  return read;
}

Result<MovePairArg> read_json(const Json& value, std::type_identity<MovePairArg>) {
  // The type is tested before the size, because an object with two keys also has size 2 but cannot
  // be read by position.
  if (!value.is_array()) return fail(platform::json::invalid_type(value, "a tuple of size 2"));
  if (value.size() != 2) return fail(platform::json::invalid_length(value.size(), "a tuple of size 2"));
  auto from = platform::json::read<std::string>(value[0]);
  if (!from) return fail(std::move(from.error()));
  auto to = platform::json::read<std::string>(value[1]);
  if (!to) return fail(std::move(to.error()));
  return MovePairArg{std::move(*from), std::move(*to)};
}

Result<MoveOptionsArg> read_json(const Json& value, std::type_identity<MoveOptionsArg>) {
  MoveOptionsArg options;
  platform::json::RecordReader r(value, "struct MoveOptions");
  r.field("satellites", options.satellites)
      .field("cleanup_empty", options.cleanup_empty)
      .field("roots", options.roots);
  return r.finish(std::move(options));
}

Result<handler::JsonText> preview_rename(state::AppState& state, const std::vector<RenameInput>& files,
                                         const std::string& pattern, bool restructure,
                                         const std::optional<std::string>& library_root) {
  auto tokens = planner::parse(pattern);
  if (!tokens) return fail(tokens.error().message());
  // A plain rename hands the planner an empty root, even when the page sent one.
  const std::string root = restructure ? library_root.value_or("") : std::string();
  if (restructure) {
    // Trimming serves this test only; a root that passes it is used as it was sent.
    if (platform::text::trim(root).empty()) return fail("Aucun dossier de destination.");
    // Without files nothing is looked up.
    if (!files.empty()) {
      auto known_folder = is_library_folder(state, root);
      if (!known_folder) return fail(std::move(known_folder.error()));
      if (!*known_folder) return fail("Aucun dossier de destination.");
    }
  }
  std::vector<planner::FileInput> inputs;
  inputs.reserve(files.size());
  for (const auto& f : files) inputs.push_back(file_input(f));
  planner::MovePlan plan;
  try {
    plan = planner::plan_moves(inputs, *tokens, root, restructure);
  } catch (const std::exception& e) {
    return fail(fmt::format("Calcul du plan : {}", e.what()));
  }
  // Only targets that could still go ahead are looked up. An unchanged file's target is its own
  // path, which the library may well know; asking for it would show the file as blocked. Moves
  // with a blocking issue are skipped because the answer could not free them.
  std::vector<std::string> lookups;
  for (const auto& m : plan.moves) {
    const bool only_chain = std::all_of(m.issues.begin(), m.issues.end(), [](const planner::PlanIssue& i) {
      return i.kind == planner::PlanIssue::Kind::Chain;
    });
    if (!m.unchanged && only_chain) lookups.push_back(m.to);
  }
  std::unordered_set<std::string> known;
  if (!lookups.empty()) {
    auto found = repository::library::TrackPathRepository::known(state.pool, lookups);
    if (!found) return fail(fmt::format("Vérification des chemins : {}", found.error().text()));
    known = std::move(*found);
  }
  Json views = Json::array();
  std::uint64_t ready = 0, blocked_count = 0, unchanged = 0;
  for (const auto& m : plan.moves) {
    bool blocked = false;
    views.push_back(view_json(m, known.contains(m.to), blocked));
    // Blocked is tested first, so a move that is both blocked and unchanged counts once, as
    // blocked. The three counts add up to the number of moves: 10 moves with 2 blocked and 3
    // unchanged leave 5 ready.
    if (blocked)
      ++blocked_count;
    else if (m.unchanged)
      ++unchanged;
    else
      ++ready;
  }
  Json preview = Json::object();
  preview["moves"] = std::move(views);
  preview["ready"] = ready;
  preview["blocked"] = blocked_count;
  preview["unchanged"] = unchanged;
  return as_text(preview);
}

Result<handler::JsonText> order_moves(const std::vector<MovePairArg>& moves) {
  std::vector<planner::MovePair> pairs;
  pairs.reserve(moves.size());
  for (const auto& m : moves) pairs.emplace_back(m.from, m.to);
  // With a to b and b to c, the second pair has to come first, or a would land on b while b is
  // still in place. A cycle such as a to b and b to a has no such order and comes back as an
  // error.
  auto ordered = planner::order_moves(pairs);
  if (!ordered) return fail(std::move(ordered.error()));
  Json list = Json::array();
  for (auto& [from, to] : *ordered) list.push_back(Json::array({std::move(from), std::move(to)}));
  return as_text(list);
}

// Passes the pairs on in the order received; nothing is planned or sorted again here. The kind
// string matters later, since undo_batch takes any kind other than "tags" for a batch of file
// moves.
Result<handler::JsonText> apply_rename(state::AppState& state, std::optional<std::int64_t> library_id,
                                       const std::string& pattern, bool restructure,
                                       const std::vector<MovePairArg>& moves,
                                       const std::optional<MoveOptionsArg>& options) {
  if (moves.empty()) return fail("Aucun déplacement à appliquer.");
  move::MoveOptions effective;
  // A plain rename ignores the page's options and runs with the defaults of MoveOptions, as does a
  // restructure sent without options.
  if (options && restructure) {
    effective.satellites = options->satellites;
    effective.cleanup_empty = options->cleanup_empty;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(moves.size());
  for (const auto& m : moves) pairs.emplace_back(m.from, m.to);
  auto outcome = move::apply_moves(state.pool, library_id, restructure ? "restructure" : "rename", pattern,
                                   pairs, effective);
  if (!outcome) return fail(std::move(outcome.error()));
  return as_text(outcome_json(*outcome));
}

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
  // The pair's first part is the batch's kind, its second tells whether the batch was already
  // undone. Both are checked before any file is touched, so a repeated undo stops here.
  auto kind = move::batch_kind(state.pool, batch_id);
  if (!kind) return fail(std::move(kind.error()));
  if (kind->second) return fail("Ce lot a déjà été annulé.");
  if (kind->first != "tags") {
    auto undone = move::undo_batch(state.pool, batch_id);
    if (!undone) return fail(std::move(undone.error()));
    return as_text(outcome_json(*undone));
  }
  auto rows = move::tags_to_restore(state.pool, batch_id);
  if (!rows) return fail(std::move(rows.error()));
  // Built by hand for tags: `moved` and `left` stay empty, since no file changes place.
  move::MoveOutcome outcome;
  outcome.batch_id = batch_id;
  std::vector<std::int64_t> restored;
  for (const auto& row : *rows) {
    // A failed file is noted with its path and the loop goes on. With three files, one of them
    // unreadable, the answer has 2 succeeded and one entry in `failed`.
    if (auto done = restore_tags(state.pool, row.path, row.tags_before); !done) {
      outcome.failed.push_back({row.path, std::move(done.error())});
      continue;
    }
    ++outcome.succeeded;
    restored.push_back(row.id);
  }
  // Only the rows whose file was written back are passed on, so the failed ones are not reported
  // as undone.
  move::mark_tags_undone(state.pool, batch_id, restored);
  return as_text(outcome_json(outcome));
}

}  // namespace kal::commands::tags
