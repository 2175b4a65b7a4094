#pragma once
// The radio's playback commands: play a station (on the selected renderer,
// or here through the live stream), what is heard now with its history,
// back to the live edge, stop, and the feature switch. Every async body
// blocks (the blocking pool).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/handler/emitter_slot.hpp"
#include "core/live/live.hpp"
#include "entity/radio/radio.hpp"
#include "platform/db/error.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "state/app_state.hpp"

namespace kal::platform::shell {
class App;
}

namespace kal::commands::online::radio_command {

// A database error as the command's answer: its own text.
std::string db(platform::db::DbError error);

namespace listening {

// The station playing here, since its radio_play.
struct Listening {
  std::string station;
  std::string stream_url;
  std::optional<std::string> title;  // the last title radio_status saw
  std::int64_t profil_id = 0;
};

struct Slot {
  std::mutex mutex;
  std::optional<Listening> value;
};
// Filled by a local start, emptied by a renderer start; stops leave it.
Slot& NOW();

}  // namespace listening

// radio_status's answer.
struct LiveStatus {
  std::optional<std::string> title;
  std::uint32_t bitrate = 0;
  double behind_secs = 0.0;  // at most 1800
  bool paused = false;
};
// {"title", "bitrate", "behind_secs", "paused"}.
void to_json(platform::json::Json& json, const LiveStatus& status);

// How the commands reach the page's events: the shell's emit by default.
void set_emitter_factory(handler::EmitterFactory factory);
// The filling task live::start runs (the radio's live::run by default).
void set_filler(core::live::Filler filler);

// Plays `station`, then marks saved station `radio_id` played and records
// the station as recent. One call at a time.
Result<void> radio_play(platform::shell::App& app, const state::AppState& state, std::int64_t profil_id,
                        const entity::radio::RadioResult& station, std::optional<std::int64_t> radio_id);
// None when no live stream exists. Each new title heard goes to the history
// once ("radio-titles-updated").
std::optional<LiveStatus> radio_status(const state::AppState& state, platform::shell::App& app);
// "aucune radio en cours" without a live stream.
Result<void> radio_go_live(platform::shell::App& app);
void radio_stop();
// A pasted address as a playable station: the stream it leads to, named as
// the directory knows it.
Result<entity::radio::RadioResult> radio_resolve(const std::string& url);
// Synchronous; the setting is not written.
void set_radios_enabled(bool enabled);

// The directory: searches, a country's top list, a station's streams by
// name (whatever the switch says). Blocking.
Result<std::vector<entity::radio::RadioResult>> radio_search(const std::string& term,
                                                               const std::optional<std::string>& country,
                                                               const std::optional<std::string>& tag);
Result<std::vector<entity::radio::RadioResult>> radio_top(const std::string& country,
                                                            const std::optional<std::string>& tag);
Result<std::vector<entity::radio::StreamVariant>> radio_variants(const std::string& name,
                                                                 const std::optional<std::string>& country);
// The local file of the logo at `url`, or null.
Result<std::optional<std::string>> radio_logo(const std::string& url);

// The saved stations.
Result<entity::radio::RadioView> radio_add(const state::AppState& state, std::int64_t profil_id,
                                           const entity::radio::RadioResult& station);
Result<std::vector<entity::radio::RadioView>> get_radios(const state::AppState& state, std::int64_t profil_id);
// "nom vide" for a blank name; the name is stored trimmed.
Result<void> radio_rename(const state::AppState& state, std::int64_t radio_id, const std::string& name);
Result<void> radio_remove(const state::AppState& state, std::int64_t radio_id);
Result<void> reorder_radios(const state::AppState& state, std::int64_t profil_id, const std::vector<std::int64_t>& ids);
Result<void> radio_set_stream(const state::AppState& state, std::int64_t radio_id,
                              const entity::radio::StreamVariant& variant);

// The histories: recent stations, the 100 newest titles, clearing.
Result<std::vector<entity::radio::RadioRecent>> get_radio_recent(const state::AppState& state, std::int64_t profil_id);
Result<std::vector<entity::radio::RadioTitle>> get_radio_titles(const state::AppState& state, std::int64_t profil_id);
Result<void> clear_radio_titles(const state::AppState& state, std::int64_t profil_id);
// Both lists or neither.
Result<void> clear_radio_history(const state::AppState& state, std::int64_t profil_id);

}  // namespace kal::commands::online::radio_command
