// Probing a server, adding its account, and the libraries of its folders.
#include <boost/url/parse.hpp>

#include <algorithm>
#include <set>
#include <variant>

#include "commands/network/server_command.hpp"
#include "core/remote/remote.hpp"
#include "platform/icu/lower.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_repository.hpp"
#include "repository/server/server_repository.hpp"

namespace kal::commands::network::server_command {

using core::remote::Backend;
using core::remote::Kind;
using core::remote::Stored;
using platform::json::Json;
using repository::library::LibraryRepository;
using repository::server::ServerRepository;

namespace {

constexpr std::string_view none_chosen = "aucune bibliothèque choisie";

Kind kind_of(const std::optional<std::string>& kind) {
  return Kind::parse(kind ? *kind : "subsonic");
}

// The stored form of a kind. With no default label, a compiler that checks enum switches can point
// out a new enumerator; without a case here it would be written as subsonic.
std::string_view kind_text(Kind kind) {
  switch (kind) {
    case Kind::Jellyfin: return "jellyfin";
    case Kind::Dlna: return "dlna";
    case Kind::Subsonic: break;
  }
  return "subsonic";
}

// The address the connection settled.
std::string base_of(const Backend& backend) {
  // The member is chosen per client type at compile time: a client with a location gives that, and
  // any other must have a base or the code does not build.
  return std::visit(
      [](const auto& server) -> std::string {
        if constexpr (requires { server.location; })
          return server.location;
        else
          return server.base;
      },
      backend.client());
}

// What is kept of the connection's credentials: never the password.
Stored stored_of(const Backend& backend) {
  // Subsonic keeps either an API key or a token with its salt. Jellyfin has a single token, which
  // goes to the api_key or the token field as its flag says. Any other client leaves the result
  // empty.
  Stored stored;
  if (const auto* s = std::get_if<core::subsonic::client::Server>(&backend.client())) {
    using Auth = core::subsonic::client::Auth;
    if (const auto* key = std::get_if<Auth::ApiKey>(&s->auth.value)) {
      stored.api_key = key->key;
    } else {
      const auto& token = std::get<Auth::Token>(s->auth.value);
      stored.token = token.token;
      stored.salt = token.salt;
    }
  } else if (const auto* j = std::get_if<core::jellyfin::client::Server>(&backend.client())) {
    (j->api_key ? stored.api_key : stored.token) = j->token;
    stored.user_id = j->user_id;
  }
  return stored;
}

// [{"id", "name"}, ...].
Json folders_json(const std::vector<MusicFolder>& folders) {
  // Starting from an array makes an empty folder list come out as [] rather than null.
  Json list = Json::array();
  for (const auto& f : folders) list.push_back(Json{{"id", f.id}, {"name", f.name}});
  return list;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ',';
    out += name;
  }
  return out;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const ServerProbe& probe) {
  json = Json{{"url", probe.url},
              {"name", probe.name},
              {"info",
               {{"kind", probe.info.server_type},
                {"version", probe.info.server_version},
                {"open_subsonic", probe.info.open_subsonic},
                {"extensions", probe.info.extensions}}},
              {"folders", folders_json(probe.folders)}};
}

// For type "abc" and an address whose host is "nas", the name is "Abc · nas"; port and path are
// dropped. A display name given by the server wins over all of this.
std::string default_name(const ServerInfo& info, std::string_view base) {
  if (info.display_name) return *info.display_name;
  std::string host(base);
  // Text without an authority can still parse: "nas:4533" reads as scheme nas and path 4533. The
  // checks then leave host as the whole text, which is also what happens to text that is not
  // visible ASCII.
  if (platform::text::is_visible_ascii(base)) {
    if (auto url = boost::urls::parse_uri_reference(base); url && url->has_authority() && !url->host().empty())
      host = url->host();
  }
  if (!info.server_type) return host;
  const std::string& type = *info.server_type;
  // Finds the byte length of the first UTF-8 character, so that upper-casing gets a whole one: for
  // "é" (C3 A9) the loop steps over the continuation byte and first ends at 2.
  std::size_t first = 0;
  if (!type.empty()) {
    first = 1;
    while (first < type.size() && (static_cast<unsigned char>(type[first]) & 0xC0) == 0x80) ++first;
  }
  // Joined from pieces rather than changed in place, because upper-casing can alter the byte
  // length, as when ß becomes SS.
  return platform::icu::to_upper(std::string_view(type).substr(0, first)) + type.substr(first) + " \u00b7 " + host;
}

Result<ServerProbe> server_probe(const std::optional<std::string>& kind, const std::string& url,
                                 const std::string& username, const std::optional<std::string>& password,
                                 const std::optional<std::string>& api_key) {
  auto connected = Backend::connect(kind_of(kind), url, username, password, api_key);
  if (!connected) return fail(std::move(connected.error()));
  // These are references into connected, not copies; info is moved out only in the return, after
  // default_name has read it.
  auto& [backend, info] = *connected;
  auto folders = backend.music_folders();
  if (!folders) return fail(std::move(folders.error()));
  std::string base = base_of(backend);
  std::string name = default_name(info, base);
  return ServerProbe{std::move(base), std::move(name), std::move(info), std::move(*folders)};
}

Result<entity::server::ServerEntry> server_add(const state::AppState& state, platform::shell::App& app,
                                               std::int64_t profil_id, const std::optional<std::string>& kind,
                                               const std::string& url, const std::string& username,
                                               const std::optional<std::string>& password,
                                               const std::optional<std::string>& api_key,
                                               const std::optional<std::string>& name,
                                               const std::vector<std::string>& folder_ids) {
  // Nothing is written until the connection and the folder choice have both succeeded, so a
  // refused login or an empty choice leaves the database as it was.
  auto connected = Backend::connect(kind_of(kind), url, username, password, api_key);
  if (!connected) return fail(std::move(connected.error()));
  auto& [backend, info] = *connected;
  auto folders = backend.folders_by_id(folder_ids);
  if (!folders) return fail(std::move(folders.error()));
  if (folders->empty()) return fail(std::string(none_chosen));

  repository::server::AccountRow row;
  row.profil_id = profil_id;
  row.url = base_of(backend);
  // A name of white space only counts as none. The resulting row.name also serves create_libraries
  // as the suffix that tells equal library names apart.
  const std::string_view chosen = name ? platform::text::trim(*name) : std::string_view();
  row.name = chosen.empty() ? default_name(info, row.url) : std::string(chosen);
  row.username = std::string(platform::text::trim(username));
  row.kind = kind_text(backend.kind());
  row.server_type = info.server_type;
  row.server_version = info.server_version;
  row.open_subsonic = info.open_subsonic;
  row.extensions = joined(info.extensions);
  row.device_id = info.unique_id;
  // The credentials and the library bindings below are keyed by the id this returns. If a later
  // step fails, the rows already written stay.
  auto id = ServerRepository::upsert(*state.pool, row);
  if (!id) return fail(db(id.error()));
  if (auto kept = ServerRepository::store_credentials(*state.pool, *id, stored_of(backend)); !kept)
    return fail(std::move(kept.error()));

  if (auto made = create_libraries(*state.pool, profil_id, *id, row.name, *folders); !made)
    return fail(std::move(made.error()));
  auto added = entry(*state.pool, *id);
  if (!added) return added;
  std::vector<std::int64_t> ids;
  for (const auto& library : added->libraries) ids.push_back(library.id);
  sync_in_background(app, state.pool, std::move(ids));
  return added;
}

// Folders already bound to this account are skipped, so a repeated call adds only what is missing.
Result<void> create_libraries(platform::db::Pool& pool, std::int64_t profil_id, std::int64_t server_id,
                              std::string_view display_name, const std::vector<MusicFolder>& folders) {
  auto names = ServerRepository::library_names_lower(pool, profil_id);
  if (!names) return fail(db(names.error()));
  // The set starts from the names in the database and grows with each library made below, so two
  // folders of the same name in one call also get different names.
  std::set<std::string, std::less<>> used(std::make_move_iterator(names->begin()),
                                          std::make_move_iterator(names->end()));
  auto bound = ServerRepository::libraries(pool, server_id);
  if (!bound) return fail(db(bound.error()));

  for (const MusicFolder& folder : folders) {
    if (std::ranges::any_of(*bound, [&](const auto& l) { return l.remote_folder_id == folder.id; })) continue;
    const std::string second = folder.name + " (" + std::string(display_name) + ")";
    // Folder "Music" of account "Home" stays "Music" while that is free, becomes "Music (Home)"
    // when "music" is in use, and then "Music (Home) 3": n is already 3 at the second clash, so
    // the number 2 is not used as a suffix.
    std::string chosen = folder.name;
    // Bounded by the names in use: one of the first used.size() + 2 candidates is free.
    for (std::size_t n = 2; used.contains(platform::icu::to_lower(chosen)) && n <= used.size() + 2; ++n)
      chosen = n == 2 ? second : second + " " + std::to_string(n);
    used.insert(platform::icu::to_lower(chosen));

    auto library = LibraryRepository::insert_library(pool, profil_id, chosen, std::nullopt, 0);
    if (!library) return fail(db(library.error()));
    // The binding needs the new library's id, and it is what lets a later call recognise the
    // folder as mirrored.
    if (auto r = ServerRepository::bind_library(pool, library->id, server_id, folder.id); !r)
      return fail(db(r.error()));
  }
  (void)LibraryRepository::ensure_default(pool, profil_id);
  return {};
}

Result<entity::server::ServerEntry> entry(platform::db::Pool& pool, std::int64_t server_id) {
  auto server = ServerRepository::find_one(pool, server_id);
  if (!server) return fail(db(server.error()));
  // There are two levels here: a failed outer result is a database error, while an empty inner
  // value means that no such row exists.
  if (!*server) return fail("serveur inconnu");
  auto libraries = ServerRepository::libraries(pool, server_id);
  if (!libraries) return fail(db(libraries.error()));
  return entity::server::ServerEntry{std::move(**server), std::move(*libraries)};
}

Result<entity::server::ServerEntry> server_add_libraries(const state::AppState& state, platform::shell::App& app,
                                                         std::int64_t server_id,
                                                         const std::vector<std::string>& folder_ids) {
  auto before = entry(*state.pool, server_id);
  if (!before) return before;
  // Remembers the ids present beforehand: with {4, 5} here and {4, 5, 9} afterwards, only 9 is
  // handed to the sync.
  std::set<std::int64_t> kept;
  for (const auto& library : before->libraries) kept.insert(library.id);
  // Library names are kept unique per profile, so the owner is needed to know which names are
  // taken.
  auto owner = profile_of(*state.pool, server_id);
  if (!owner) return fail(std::move(owner.error()));
  if (!*owner) return fail("serveur inconnu");
  auto backend = saved_server(*state.pool, server_id);
  if (!backend) return fail(std::move(backend.error()));
  // Unlike in server_add, an empty match is no error: create_libraries then makes no library and
  // only ensures the default one.
  auto folders = backend->folders_by_id(folder_ids);
  if (!folders) return fail(std::move(folders.error()));
  if (auto made = create_libraries(*state.pool, **owner, server_id, before->server.name, *folders); !made)
    return fail(std::move(made.error()));
  auto after = entry(*state.pool, server_id);
  if (!after) return after;
  std::vector<std::int64_t> ids;
  for (const auto& library : after->libraries)
    if (!kept.contains(library.id)) ids.push_back(library.id);
  sync_in_background(app, state.pool, std::move(ids));
  return after;
}

Result<handler::JsonText> server_folders(const state::AppState& state, std::int64_t server_id) {
  auto backend = saved_server(*state.pool, server_id);
  if (!backend) return fail(std::move(backend.error()));
  auto folders = backend->music_folders();
  if (!folders) return fail(std::move(folders.error()));
  // By default dump throws on invalid UTF-8; with replace, a badly encoded folder name gets the
  // replacement character and the list still goes out. The -1 asks for compact text on one line.
  return handler::JsonText{folders_json(*folders).dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace kal::commands::network::server_command
