/*
 * Binds the command names for podcasts, radio and scrobbling to the C++ functions that carry them
 * out, in one table built at compile time. Each row gives the function as a template argument,
 * then markers that say where its parameters come from: the shared state, the app handle, or an
 * argument looked up by name. The string at the end is the name the command is known by. No
 * command logic lives here; online_commands hands the finished table out as a read-only view, and
 * the work is done in the podcast, listen, radio and scrobble namespaces.
 */
#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"
#include "commands/online/podcast_command.hpp"
#include "commands/online/podcast_listen_command.hpp"
#include "commands/online/radio_command.hpp"
#include "commands/online/scrobble_command.hpp"

namespace kal::commands {
namespace {

using namespace handler;
namespace podcast = online::podcast_command;
namespace listen = online::podcast_listen_command;
namespace radio = online::radio_command;
namespace scrobble = online::scrobble_command;

// The markers follow the order of the function's own parameters, so a changed signature needs its
// row changed too. For instance podcast_delete_downloads takes the state, a profile, an optional
// podcast and a flag, and its row reads State, Arg, Opt, Arg. Opt stands where the parameter is a
// std::optional, Arg where a value is required. The quoted argument names and the command name are
// what callers send: a misspelt one still compiles but no longer matches them. A function that
// needs no state, such as podcast_preview, has no State marker.
constexpr Command rows[] = {
    async<&podcast::get_podcast, State, Arg<"podcastId", std::int64_t>>("get_podcast"),
    async<&podcast::get_podcast_downloads, State, Arg<"profilId", std::int64_t>>("get_podcast_downloads"),
    async<&podcast::get_podcast_episode, State, Arg<"episodeId", std::int64_t>>("get_podcast_episode"),
    async<&podcast::get_podcast_episodes, State, Arg<"podcastId", std::int64_t>>("get_podcast_episodes"),
    async<&podcast::get_podcast_latest, State, Arg<"profilId", std::int64_t>, Opt<"limit", std::int64_t>>(
        "get_podcast_latest"),
    async<&podcast::get_podcasts, State, Arg<"profilId", std::int64_t>>("get_podcasts"),
    async<&scrobble::lastfm_begin, Arg<"profilId", std::int64_t>, Opt<"apiKey", std::string>,
          Opt<"apiSecret", std::string>>("lastfm_begin"),
    sync<&scrobble::lastfm_cancel, Arg<"profilId", std::int64_t>>("lastfm_cancel"),
    async<&scrobble::lastfm_disconnect, State, Arg<"profilId", std::int64_t>>("lastfm_disconnect"),
    async<&scrobble::lastfm_finish, State, Arg<"profilId", std::int64_t>>("lastfm_finish"),
    sync<&scrobble::lastfm_has_builtin_key>("lastfm_has_builtin_key"),
    async<&scrobble::lastfm_set_now_playing, State, Arg<"profilId", std::int64_t>, Arg<"on", bool>>(
        "lastfm_set_now_playing"),
    async<&scrobble::lastfm_status, State, Arg<"profilId", std::int64_t>>("lastfm_status"),
    async<&scrobble::listenbrainz_connect, State, Arg<"profilId", std::int64_t>, Arg<"token", std::string>>(
        "listenbrainz_connect"),
    async<&scrobble::listenbrainz_disconnect, State, Arg<"profilId", std::int64_t>>("listenbrainz_disconnect"),
    async<&scrobble::listenbrainz_set_now_playing, State, Arg<"profilId", std::int64_t>, Arg<"on", bool>>(
        "listenbrainz_set_now_playing"),
    async<&scrobble::listenbrainz_status, State, Arg<"profilId", std::int64_t>>("listenbrainz_status"),
    async<&podcast::podcast_chapters, State, Arg<"path", std::string>>("podcast_chapters"),
    async<&podcast::podcast_delete_download, State, Arg<"episodeId", std::int64_t>>("podcast_delete_download"),
    async<&podcast::podcast_delete_downloads, State, Arg<"profilId", std::int64_t>, Opt<"podcastId", std::int64_t>,
          Arg<"playedOnly", bool>>("podcast_delete_downloads"),
    async<&podcast::podcast_download, State, Arg<"episodeId", std::int64_t>>("podcast_download"),
    async<&podcast::podcast_export_opml, State, Arg<"profilId", std::int64_t>, Arg<"path", std::string>>(
        "podcast_export_opml"),
    async<&podcast::podcast_import_opml, State, Arg<"profilId", std::int64_t>, Arg<"path", std::string>>(
        "podcast_import_opml"),
    async<&podcast::podcast_preview, Arg<"url", std::string>>("podcast_preview"),
    async<&podcast::podcast_refresh, State, Opt<"podcastId", std::int64_t>>("podcast_refresh"),
    async<&podcast::podcast_search, State, Arg<"term", std::string>, Arg<"country", std::string>>(
        "podcast_search"),
    async<&podcast::podcast_subscribe, State, Arg<"profilId", std::int64_t>, Arg<"url", std::string>>(
        "podcast_subscribe"),
    async<&podcast::podcast_top, State, Arg<"country", std::string>, Opt<"genre", std::uint32_t>>("podcast_top"),
    async<&listen::podcast_clear_history, State, Arg<"profilId", std::int64_t>>("podcast_clear_history"),
    async<&listen::podcast_empty_listen, State, Arg<"profilId", std::int64_t>>("podcast_empty_listen"),
    async<&listen::podcast_hide_from_listen, State, Arg<"podcastId", std::int64_t>>("podcast_hide_from_listen"),
    async<&listen::podcast_resume_position, State, Arg<"path", std::string>>("podcast_resume_position"),
    async<&listen::podcast_set_all_played, State, Arg<"podcastId", std::int64_t>>("podcast_set_all_played"),
    async<&listen::podcast_set_played, State, Arg<"episodeId", std::int64_t>, Arg<"played", bool>>(
        "podcast_set_played"),
    async<&listen::podcast_set_position, State, Arg<"episodeId", std::int64_t>, Arg<"position", double>>(
        "podcast_set_position"),
    async<&listen::podcast_set_speed, State, Arg<"path", std::string>, Arg<"speed", float>>("podcast_set_speed"),
    async<&listen::podcast_unsubscribe, State, Arg<"podcastId", std::int64_t>>("podcast_unsubscribe"),
    async<&scrobble::scrobble_listen, State, Arg<"profilId", std::int64_t>, Arg<"path", std::string>,
          Arg<"listenedAt", std::int64_t>>("scrobble_listen"),
    async<&scrobble::scrobble_now_playing, State, Arg<"profilId", std::int64_t>, Arg<"path", std::string>>(
        "scrobble_now_playing"),
    async<&listen::set_podcast_auto_download, State, Arg<"podcastId", std::int64_t>, Arg<"on", bool>>(
        "set_podcast_auto_download"),
    async<&listen::set_podcast_pinned, State, Arg<"podcastId", std::int64_t>, Arg<"pinned", bool>>(
        "set_podcast_pinned"),
    sync<&podcast::set_podcasts_enabled, Arg<"enabled", bool>>("set_podcasts_enabled"),
    async<&radio::radio_go_live, AppHandle>("radio_go_live"),
    async<&radio::radio_play, AppHandle, State, Arg<"profilId", std::int64_t>, Arg<"station", entity::radio::RadioResult>,
          Opt<"radioId", std::int64_t>>("radio_play"),
    async<&radio::radio_resolve, Arg<"url", std::string>>("radio_resolve"),
    async<&radio::radio_status, State, AppHandle>("radio_status"),
    async<&radio::radio_stop>("radio_stop"),
    sync<&radio::set_radios_enabled, Arg<"enabled", bool>>("set_radios_enabled"),
    async<&radio::clear_radio_history, State, Arg<"profilId", std::int64_t>>("clear_radio_history"),
    async<&radio::clear_radio_titles, State, Arg<"profilId", std::int64_t>>("clear_radio_titles"),
    async<&radio::get_radio_recent, State, Arg<"profilId", std::int64_t>>("get_radio_recent"),
    async<&radio::get_radio_titles, State, Arg<"profilId", std::int64_t>>("get_radio_titles"),
    async<&radio::get_radios, State, Arg<"profilId", std::int64_t>>("get_radios"),
    async<&radio::radio_add, State, Arg<"profilId", std::int64_t>, Arg<"station", entity::radio::RadioResult>>(
        "radio_add"),
    async<&radio::radio_logo, Arg<"url", std::string>>("radio_logo"),
    async<&radio::radio_remove, State, Arg<"radioId", std::int64_t>>("radio_remove"),
    async<&radio::radio_rename, State, Arg<"radioId", std::int64_t>, Arg<"name", std::string>>("radio_rename"),
    async<&radio::radio_search, Arg<"term", std::string>, Opt<"country", std::string>, Opt<"tag", std::string>>(
        "radio_search"),
    async<&radio::radio_set_stream, State, Arg<"radioId", std::int64_t>, Arg<"variant", entity::radio::StreamVariant>>(
        "radio_set_stream"),
    async<&radio::radio_top, Arg<"country", std::string>, Opt<"tag", std::string>>("radio_top"),
    async<&radio::radio_variants, Arg<"name", std::string>, Opt<"country", std::string>>("radio_variants"),
    async<&radio::reorder_radios, State, Arg<"profilId", std::int64_t>, Arg<"ids", std::vector<std::int64_t>>>(
        "reorder_radios"),
};

}  // namespace

// The rows are constants with static storage, so the span stays valid for the whole run and may be
// kept by the caller. Its length comes from the array itself: a new row is picked up without a
// change here. The table sits in an unnamed namespace, which makes this function the one way to
// reach it from other source files.
std::span<const handler::Command> online_commands() { return rows; }

}  // namespace kal::commands
