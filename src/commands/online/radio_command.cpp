/*
 * Starts, follows and stops radio listening, and serves the directory, the saved stations and the
 * histories. radio_play either hands the station to the active renderer session or starts a live
 * stream here and lets the player read it through a marker instead of a file path. radio_status
 * then reads that stream and, as a side effect, feeds the title history from the listening slot
 * that radio_play filled. The remaining commands are thin calls to the directory, the service or
 * the repository, some of them behind the feature switch.
 */
#include "commands/online/radio_command.hpp"

#include <algorithm>
#include <chrono>

#include "commands/playback/playback.hpp"
#include "commands/playback/playback_hooks.hpp"
#include "core/audio_player/play_thread.hpp"
#include "core/radio/directory.hpp"
#include "core/radio/live_task.hpp"
#include "platform/icu/transliterate.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/utf8.hpp"
#include "core/radio/stream.hpp"
#include "repository/radio/radio_repository.hpp"
#include "service/radio/radio_service.hpp"

namespace kal::commands::online::radio_command {

namespace live = core::live;
namespace text = platform::text;
using repository::radio::RadioRepository;

namespace {

// Every title added is followed by a trim to 300 for the profile, while a listing asks for 100:
// with 300 stored, the other 200 are kept but not shown.
constexpr std::int64_t kept_titles = 300;
constexpr std::int64_t listed_titles = 100;
constexpr double max_behind_secs = 1800.0;

handler::EmitterSlot emitters;

// Guards installed_filler, which set_filler may replace while a radio_play is reading it.
std::mutex filler_mutex;
live::Filler installed_filler;

// Returns a copy, so the lock is released before the filling task runs. An empty installed filler
// means the default, the radio's own run.
live::Filler filler() {
  std::lock_guard lock(filler_mutex);
  if (installed_filler) return installed_filler;
  return [](std::shared_ptr<live::Live> stream, live::Report report) {
    core::radio::live::run(std::move(stream), std::move(report));
  };
}

// One radio_play at a time: each begins by stopping what plays.
std::mutex play_mutex;

// The sizes are compared first, so strings of different lengths are never lowered.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

// Decodes whole code points, so accented or non-Latin letters count too; next_code_point moves pos
// forward. A title such as "- * -" gives false, "- 7 -" gives true.
bool has_letter_or_digit(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t c = text::next_code_point(s, pos);
    if (platform::icu::is_alphabetic(c) || platform::icu::is_number(c)) return true;
  }
  return false;
}

// Saves `heard` in the history once per new title of the listening.
void note_title(const state::AppState& state, platform::shell::App& app, const std::string& heard) {
  // The entry is copied under the lock and used after it, so the database writes and the event do
  // not hold up radio_play or another status call.
  listening::Listening copy;
  {
    auto& slot = listening::NOW();
    std::lock_guard lock(slot.mutex);
    // Only the last title is compared: hearing A, A, B, A passes this test three times. Without a
    // local listening there is no profile or station to file the title under.
    if (!slot.value || slot.value->title == heard) return;
    // Stored before the filters below, so a title they reject is not examined again at each status
    // call.
    slot.value->title = heard;
    // Drops what is no song: a blank title, the station's own name, or bare punctuation. For the
    // station "Jazz One", " JAZZ ONE " is dropped.
    const std::string_view trimmed = text::trim(heard);
    if (trimmed.empty() || ascii_equal_ignoring_case(trimmed, text::trim(slot.value->station)) ||
        !has_letter_or_digit(trimmed))
      return;
    copy = *slot.value;
  }
  // The profile is the one that started the listening. The title is saved as heard, untrimmed, and
  // the event is sent only when both the insert and the trim succeeded.
  if (!RadioRepository::add_title(*state.pool, copy.profil_id, copy.station, copy.stream_url, heard)) return;
  if (!RadioRepository::trim_titles(*state.pool, copy.profil_id, kept_titles)) return;
  helper::event::send_event(emitters.emitter(app), "radio-titles-updated", std::to_string(copy.profil_id));
}

}  // namespace

std::string db(platform::db::DbError error) { return std::move(error.message); }

namespace listening {

Slot& NOW() {
  // Allocated and never deleted, so no destructor runs at exit under a thread that still holds or
  // awaits the mutex.
  static Slot* slot = new Slot;  // lives until the process ends
  return *slot;
}

}  // namespace listening

// The title key is written even when there is no title, with an empty Json value.
void to_json(platform::json::Json& json, const LiveStatus& status) {
  json = platform::json::Json::object();
  json["title"] = status.title ? platform::json::Json(*status.title) : platform::json::Json();
  json["bitrate"] = status.bitrate;
  json["behind_secs"] = status.behind_secs;
  json["paused"] = status.paused;
}

void set_emitter_factory(handler::EmitterFactory factory) { emitters.set(std::move(factory)); }

void set_filler(live::Filler filler) {
  std::lock_guard lock(filler_mutex);
  installed_filler = std::move(filler);
}

// Order matters: the old sound is stopped, the new one started, and only then are the database
// rows touched. A failure to mark the saved station is therefore answered while the station is
// already playing, and the recent list is then not updated.
Result<void> radio_play(platform::shell::App& app, const state::AppState& state, std::int64_t profil_id,
                        const entity::radio::RadioResult& station, std::optional<std::int64_t> radio_id) {
  if (!service::radio::ENABLED.load()) return fail(service::radio::disabled_text);
  std::lock_guard lock(play_mutex);
  const auto emit = emitters.emitter(app);
  if (playback::session::is_active()) {
    // The renderer fetches the stream itself, so the local one is ended first, and the slot is
    // emptied once the renderer has accepted: titles are noted for local listening only.
    live::stop();
    auto played = playback::hooks()->session_play_stream(
        emit, playback::RadioStream{station.stream_url, station.name, station.codec, station.favicon});
    if (!played) return fail(std::move(played.error()));
    auto& slot = listening::NOW();
    std::lock_guard now(slot.mutex);
    slot.value.reset();
  } else {
    // The player is stopped before the live stream is replaced. If the start fails, its error is
    // returned and the slot keeps its earlier value.
    playback::stop_local();
    if (auto started = live::start(station.stream_url, station.bitrate, filler()); !started) return started;
    {
      auto& slot = listening::NOW();
      std::lock_guard now(slot.mutex);
      // A fresh entry has no title, so the first one heard counts as new even if the previous
      // listening ended on it.
      slot.value = listening::Listening{station.name, station.stream_url, std::nullopt, profil_id};
    }
    // The marker stands where a file path would, which is why the live stream has to be started
    // before this call.
    playback::play(emit, std::string(core::audio_player::live_marker), playback::Start::replace);
  }
  if (radio_id)
    if (auto touched = RadioRepository::touch_played(*state.pool, *radio_id); !touched)
      return fail(db(std::move(touched.error())));
  // Runs after the answer, so the task captures its own copies; references to state or station
  // could dangle by then.
  platform::runtime::spawn_blocking([emit, pool = state.pool, profil_id, station] {
    service::radio::record_recent_station(emit, pool, profil_id, station);
  });
  return {};
}

// Meant to be called repeatedly while a station plays, since titles reach the history only through
// these calls.
std::optional<LiveStatus> radio_status(const state::AppState& state, platform::shell::App& app) {
  const auto stream = live::active::current();
  if (!stream) return std::nullopt;
  const live::Heard heard = stream->heard(live::Live::Clock::now());
  LiveStatus status;
  status.title = heard.title;
  status.paused = heard.paused;
  // A listener 2400 seconds behind is reported as 1800.0.
  status.behind_secs =
      std::min(std::chrono::duration<double>(heard.behind).count(), max_behind_secs);
  status.bitrate = stream->bitrate.load();
  if (heard.title) note_title(state, app, *heard.title);
  return status;
}

Result<void> radio_go_live(platform::shell::App& app) {
  if (!live::active::current()) return fail("aucune radio en cours");
  // The stream may end between the two current() calls, hence the second test. It is moved to the
  // live edge first, then the player is restarted on it; no new connection is asked for here.
  if (const auto stream = live::active::current()) stream->go_live();
  playback::stop_local();
  playback::play(emitters.emitter(app), std::string(core::audio_player::live_marker), playback::Start::replace);
  return {};
}

void radio_stop() { playback::stop(); }

Result<entity::radio::RadioResult> radio_resolve(const std::string& url) {
  if (!service::radio::ENABLED.load()) return fail(service::radio::disabled_text);
  return core::radio::stream::resolve(url);
}

// Only later calls see the change: a station already playing goes on, and go-live and stop do not
// test the switch.
void set_radios_enabled(bool enabled) { service::radio::ENABLED.store(enabled); }

namespace {

// A void result has no value to move out, so that case must be chosen at compile time.
template <class T>
Result<T> answer(platform::db::DbResult<T> r) {
  if (!r) return fail(db(std::move(r.error())));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

}  // namespace

Result<std::vector<entity::radio::RadioResult>> radio_search(const std::string& term,
                                                               const std::optional<std::string>& country,
                                                               const std::optional<std::string>& tag) {
  if (!service::radio::ENABLED.load()) return fail(service::radio::disabled_text);
  return core::radio::directory::search(term, country, tag);
}

Result<std::vector<entity::radio::RadioResult>> radio_top(const std::string& country,
                                                            const std::optional<std::string>& tag) {
  if (!service::radio::ENABLED.load()) return fail(service::radio::disabled_text);
  return core::radio::directory::top(country, tag);
}

Result<std::vector<entity::radio::StreamVariant>> radio_variants(const std::string& name,
                                                                 const std::optional<std::string>& country) {
  return core::radio::directory::variants(name, country);
}

Result<std::optional<std::string>> radio_logo(const std::string& url) {
  if (!service::radio::ENABLED.load()) return fail(service::radio::disabled_text);
  return service::radio::logo(url);
}

Result<entity::radio::RadioView> radio_add(const state::AppState& state, std::int64_t profil_id,
                                           const entity::radio::RadioResult& station) {
  return service::radio::add(*state.pool, profil_id, station);
}

Result<std::vector<entity::radio::RadioView>> get_radios(const state::AppState& state, std::int64_t profil_id) {
  return answer(RadioRepository::find_by_profile(*state.pool, profil_id));
}

Result<void> radio_rename(const state::AppState& state, std::int64_t radio_id, const std::string& name) {
  // A view into name, which outlives the call. "  Jazz  " is stored as "Jazz"; a blank name is
  // refused before the database is reached.
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return fail("nom vide");
  return answer(RadioRepository::rename(*state.pool, radio_id, trimmed));
}

Result<void> radio_remove(const state::AppState& state, std::int64_t radio_id) {
  return answer(RadioRepository::remove(*state.pool, radio_id));
}

Result<void> reorder_radios(const state::AppState& state, std::int64_t profil_id, const std::vector<std::int64_t>& ids) {
  return answer(RadioRepository::reorder(*state.pool, profil_id, ids));
}

Result<void> radio_set_stream(const state::AppState& state, std::int64_t radio_id,
                              const entity::radio::StreamVariant& variant) {
  return answer(RadioRepository::set_stream(*state.pool, radio_id, variant));
}

Result<std::vector<entity::radio::RadioRecent>> get_radio_recent(const state::AppState& state, std::int64_t profil_id) {
  return answer(RadioRepository::recent(*state.pool, profil_id));
}

Result<std::vector<entity::radio::RadioTitle>> get_radio_titles(const state::AppState& state, std::int64_t profil_id) {
  return answer(RadioRepository::titles(*state.pool, profil_id, listed_titles));
}

Result<void> clear_radio_titles(const state::AppState& state, std::int64_t profil_id) {
  return answer(RadioRepository::clear_titles(*state.pool, profil_id));
}

Result<void> clear_radio_history(const state::AppState& state, std::int64_t profil_id) {
  return answer(RadioRepository::clear_history(*state.pool, profil_id));
}

}  // namespace kal::commands::online::radio_command
