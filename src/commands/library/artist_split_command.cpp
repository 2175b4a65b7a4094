/*
 * Runs the artist name check, either over all candidates in a background task or for one name on
 * the calling thread, and forwards rules and reports to the service. A background run is claimed
 * through artist_check_active, reports each step as an event, and ends through RunEnd, which frees
 * the flag and sends the closing event. The options are shared by both kinds of check and are
 * copied under a mutex when a check starts.
 */
#include "commands/library/artist_split_command.hpp"

#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "commands/library/import_command.hpp"
#include "helper/event/emitter.hpp"
#include "helper/string/normalize.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/runtime.hpp"
#include "repository/library/artist_split_repository.hpp"
#include "service/library/artist_split/atoms.hpp"
#include "service/library/artist_split/photos.hpp"
#include "service/library/artist_split/relink.hpp"

namespace kal::commands::library {

// True from the moment a start is accepted until RunEnd clears it, or until launching the task
// fails.
std::atomic<bool> artist_check_active{false};

namespace {

namespace split = service::library::artist_split;
using platform::json::Json;

std::mutex options_mutex;
split::CheckOptions check_options;

// Returns a copy, so the lock is not held during a check and a later set_artist_check_options()
// affects only checks started after it.
split::CheckOptions current_options() {
  std::lock_guard lock(options_mutex);
  return check_options;
}

// The two keys differ on purpose of use: portraits are looked up by normalised name, but written
// to "images" under rule_key(part). A part with no portrait gets no entry, so "images" may be an
// empty object.
std::string progress_payload(const split::CheckProgress& p,
                             const std::unordered_map<std::string, std::string>& portraits) {
  Json payload = {
      {"done", p.done}, {"total", p.total}, {"name", p.name}, {"decision", p.decision.value_or("")}};
  payload["parts"] = p.parts;
  Json images = Json::object();
  for (const std::string& part : p.parts)
    if (auto hit = portraits.find(helper::string::normalize_name(part)); hit != portraits.end())
      images[repository::library::rule_key(part)] = hit->second;
  payload["images"] = std::move(images);
  return payload.dump();
}

// Clears the busy flag, then sends the end of the run, on every way out of
// the task.
class RunEnd {
 public:
  explicit RunEnd(helper::event::Emitter emit) : emit_(std::move(emit)) {}
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;
  ~RunEnd() {
    // The flag is cleared before the event goes out, so a page that starts a new run on
    // "artist-check-done" is not refused as busy by this one.
    artist_check_active.exchange(false);
    Json payload = {{"run_id", run_id ? Json(*run_id) : Json(nullptr)},
                    {"error", error ? Json(*error) : Json(nullptr)}};
    helper::event::send_event(emit_, "artist-check-done", payload.dump());
  }

  std::optional<std::int64_t> run_id;
  std::optional<std::string> error;

 private:
  helper::event::Emitter emit_;
};

void background_check(const std::shared_ptr<platform::db::Pool>& pool, const helper::event::Emitter& emit,
                      const split::CheckOptions& options) {
  // Declared outside the try block so that it is still alive in the catch handlers; its destructor
  // then sends the error they stored.
  RunEnd end(emit);
  try {
    auto names = split::candidates(*pool);
    if (!names) {
      // This early return sends no progress event, but RunEnd still sends the closing one, with a
      // null run_id and this error.
      end.error = std::move(names.error());
      return;
    }
    Json opening = {{"done", 0}, {"total", names->size()}, {"name", ""}, {"decision", ""}};
    opening["parts"] = Json::array();
    helper::event::send_event(emit, "artist-check-progress", opening.dump());
    // Loaded once before the check, so portraits added during the run do not show up in its
    // progress events.
    const auto portraits = split::photos(*pool);
    auto run = split::check(
        *pool, *names,
        [&](const split::CheckProgress& p) {
          helper::event::send_event(emit, "artist-check-progress", progress_payload(p, portraits));
        },
        options);
    if (run)
      end.run_id = *run;
    else
      end.error = std::move(run.error());
  } catch (const std::exception& e) {
    end.error = e.what();
    throw;
  } catch (...) {
    end.error = "erreur inconnue";
    throw;
  }
}

}  // namespace

void set_artist_check_options(split::CheckOptions options) {
  std::lock_guard lock(options_mutex);
  check_options = std::move(options);
}

bool artist_is_doubtful(const std::string& name) {
  return service::library::artist_split::doubtful(name);
}

Result<void> artist_rule_set(const state::AppState& state, const std::string& name,
                             const std::string& decision, const std::vector<std::string>& parts) {
  return service::library::artist_split::set_rule(*state.pool, name, decision, parts);
}

Result<service::library::artist_split::CheckReport> artist_check_report(const state::AppState& state,
                                                                        std::optional<std::int64_t> run_id) {
  return service::library::artist_split::report(state.pool, run_id);
}

Result<void> artist_check_start(const state::AppState& state, platform::shell::App& app) {
  // The exchange tests and sets in one step, so of two simultaneous starts exactly one sees false
  // and goes on; a separate load and store could let both through.
  if (artist_check_active.exchange(true)) return fail("busy");
  try {
    platform::runtime::spawn_blocking(
        [pool = state.pool, emit = import_emitter(app), options = current_options()] {
          background_check(pool, emit, options);
        });
  } catch (...) {
    // If building the captures or launching the task throws, there is no RunEnd to clear the flag,
    // and without this each later start would answer "busy".
    artist_check_active.exchange(false);
    throw;
  }
  return {};
}

bool artist_check_running() {
  return artist_check_active.load();
}

// Runs to completion before returning and sends no progress events. It neither reads nor sets the
// busy flag, so it can run beside a background check.
Result<std::int64_t> artist_check_name(const state::AppState& state, const std::string& name) {
  if (!split::doubtful(name)) return fail("not_doubtful");
  return split::check(
      *state.pool, {name}, [](const split::CheckProgress&) {}, current_options());
}

}  // namespace kal::commands::library
