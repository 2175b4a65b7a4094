/*
 * Gives one interface over three kinds of music server: Subsonic, Jellyfin and DLNA. connect
 * checks the credentials, tries the possible addresses and returns a Backend together with the
 * server's information. From then on each method looks at which client the client_ variant holds
 * and passes the call to it, adapting arguments and results where the protocols differ. Most
 * failures travel as Result with a text meant for display, while cover_art reduces them to an
 * empty value.
 */
#include <boost/url/parse.hpp>

#include <algorithm>

#include "core/dlna_client/catalog.hpp"
#include "core/dlna_client/client.hpp"
#include "core/dlna_client/client_text.hpp"
#include "core/jellyfin/catalog.hpp"
#include "core/jellyfin/client_text.hpp"
#include "core/remote/remote.hpp"
#include "core/subsonic/client_text.hpp"
#include "core/subsonic/lyrics.hpp"
#include "helper/library/image_fetch.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/http/url.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::remote {
namespace {

using subsonic::client::MusicFolder;
using subsonic::client::ServerInfo;
using Connected = std::pair<Backend, ServerInfo>;

constexpr std::chrono::milliseconds certificate_check{10'000};

// Whether an https address failed on its certificate: an http attempt must
// not follow that (a peer in the way could answer it).
bool certificate_refused(const std::string& candidate) {
  // Only https can fail on a certificate, so other addresses cost no request.
  if (!candidate.starts_with("https://")) return false;
  platform::curl::Request request;
  request.method = "HEAD";
  request.url = candidate;
  request.timeout = certificate_check;
  const auto answer = platform::curl::CLIENT().send(request);
  // Any HTTP answer, whatever its status, means the certificate was accepted. Other failures, such
  // as a refused connection or a timeout, also give false and leave the next candidate open.
  return !answer && answer.error().cause == platform::curl::Cause::certificate;
}

// Returns the first success, or the error of the last attempt made.
template <class Attempt>
Result<Connected> each_candidate(const std::vector<std::string>& candidates, const Attempt& attempt) {
  std::string last;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto connected = attempt(candidates[i]);
    if (connected) return connected;
    last = std::move(connected.error());
    // The attempt's error is only text, so the cause has to be found with a separate request. That
    // is done only when another candidate remains. Stopping here returns the https error instead
    // of sending the credentials over http.
    if (i + 1 < candidates.size() && certificate_refused(candidates[i])) break;
  }
  return fail(std::move(last));
}

// A blank key counts as no key, so connect can still fall back to the password for Subsonic.
std::optional<std::string> present_key(const std::optional<std::string>& api_key) {
  if (!api_key) return std::nullopt;
  const std::string_view key = platform::text::trim(*api_key);
  if (key.empty()) return std::nullopt;
  return std::string(key);
}

constexpr std::chrono::milliseconds cover_timeout{20'000};

// Visible ASCII, beginning with "image/".
bool image_type(const std::string* value) {
  if (value == nullptr || !value->starts_with("image/")) return false;
  // Bytes above 0x7f fail whether char is signed or not: they are either negative, so below 0x20,
  // or too large.
  return std::all_of(value->begin(), value->end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Backend::cover_art(std::string_view id, std::uint32_t size) const {
  const std::string side = std::to_string(size);
  // Starts as a failure, so the single check after the branches covers both an address that could
  // not be built and a client that matched none of them.
  Result<std::string> url = fail("");
  bool typed = false;
  if (const auto* s = std::get_if<subsonic::client::Server>(&client_)) {
    const std::pair<std::string, std::string> params[] = {{"id", std::string(id)}, {"size", side}};
    url = s->url("getCoverArt", params);
    // Subsonic reports errors as a document with a successful HTTP status, so the status alone
    // does not prove that the body is a picture. The content type is checked for this client only.
    typed = true;
  } else if (const auto* j = std::get_if<jellyfin::client::Server>(&client_)) {
    const std::pair<std::string, std::string> query[] = {{"maxWidth", side}, {"quality", "90"}};
    // The id becomes one path segment; encoding keeps a "/" or "?" inside it from changing the
    // path.
    url = j->url("/Items/" + platform::http::encode_segment(id) + "/Images/Primary", query);
  } else if (const auto* d = std::get_if<dlna_client::client::Server>(&client_)) {
    // For DLNA the id is itself the picture's address, resolved against the server's location. The
    // requested size plays no part.
    url = dlna_client::client::rebase(d->location, id);
  }
  if (!url) return std::nullopt;
  platform::curl::Request request;
  request.url = std::move(*url);
  request.timeout = cover_timeout;
  request.body_cap = helper::library::max_picture_bytes;
  const auto answer = platform::curl::CLIENT().send(request, [](long status) { return status >= 200 && status < 300; });
  if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
  // A missing content type is refused as well, since image_type returns false for null.
  if (typed && !image_type(platform::curl::find_header(answer->headers, "Content-Type"))) return std::nullopt;
  return std::vector<std::uint8_t>(answer->body.begin(), answer->body.end());
}

std::vector<std::string> scheme_candidates(std::string_view base) {
  // A scheme given by the user is respected and tried alone. "host:4533" gives two candidates,
  // https first, so http is used only when https did not work.
  if (base.find("://") != std::string_view::npos) return {std::string(base)};
  return {"https://" + std::string(base), "http://" + std::string(base)};
}

Result<Connected> Backend::connect(Kind kind, std::string_view url, std::string_view username,
                                   const std::optional<std::string>& password,
                                   const std::optional<std::string>& api_key) {
  const std::string user(platform::text::trim(username));
  const auto key = present_key(api_key);
  switch (kind) {
    case Kind::Subsonic: {
      using subsonic::client::Auth;
      std::optional<Auth> auth;
      // The API key wins when both are given, and then no user name is needed. Otherwise both
      // password and name must be non-empty. The name has been trimmed, the password is used
      // exactly as typed.
      if (key) {
        auth = Auth{Auth::ApiKey{*key}};
      } else if (password && !password->empty() && !user.empty()) {
        auth = Auth::from_password(user, *password);
      } else {
        return fail("identifiant et mot de passe requis");
      }
      const std::string base = subsonic::client::trim_base(url);
      if (base.empty()) return fail("adresse du serveur vide");
      // The lambda captures auth by reference. That holds because each_candidate runs every
      // attempt before it returns.
      return each_candidate(scheme_candidates(base), [&](const std::string& candidate) -> Result<Connected> {
        auto server = subsonic::client::Server::connect(candidate, *auth);
        if (!server) return fail(std::move(server.error()));
        return Connected{Backend(std::move(server->first)), std::move(server->second)};
      });
    }
    case Kind::Jellyfin: {
      // The user name is required here even with an API key. A missing password is not refused at
      // this point but passed on to login.
      if (user.empty()) return fail("nom d'utilisateur requis");
      const std::string base = jellyfin::client::trim_base(url);
      if (base.empty()) return fail("adresse du serveur vide");
      return each_candidate(scheme_candidates(base), [&](const std::string& candidate) -> Result<Connected> {
        // Two steps per candidate: the first reads the server's information without credentials,
        // the second logs in. Either failure counts as a failed attempt for that address.
        auto info = jellyfin::client::Server::connect(candidate);
        if (!info) return fail(std::move(info.error()));
        auto server = jellyfin::client::Server::login(candidate, user, password, key);
        if (!server) return fail(std::move(server.error()));
        return Connected{Backend(std::move(*server)), std::move(*info)};
      });
    }
    case Kind::Dlna: {
      // The address goes to the client as given, with no trying of https and http.
      if (platform::text::trim(url).empty()) return fail("adresse du serveur vide");
      auto server = dlna_client::client::connect(url);
      if (!server) return fail(std::move(server.error()));
      return Connected{Backend(std::move(server->first)), std::move(server->second)};
    }
  }
  return fail("adresse du serveur vide");
}

Result<ServerInfo> Backend::ping() const {
  // One generic lambda serves all clients, so a client added to the variant needs a ping() with
  // the same return type.
  return std::visit([](const auto& server) { return server.ping(); }, client_);
}

Result<std::vector<MusicFolder>> Backend::music_folders() const {
  if (const auto* dlna = std::get_if<dlna_client::client::Server>(&client_)) {
    // "0" is the id of the root container in the UPnP content directory, so its children serve as
    // the music folders.
    auto folders = dlna->folders("0");
    if (!folders) return fail(std::move(folders.error()));
    std::vector<MusicFolder> out;
    for (auto& f : *folders) out.push_back({std::move(f.id), std::move(f.title)});
    return out;
  }
  if (const auto* s = std::get_if<subsonic::client::Server>(&client_)) return s->music_folders();
  // By elimination only Jellyfin is left here. std::get would throw for a new kind of client that
  // has no branch above.
  return std::get<jellyfin::client::Server>(client_).music_folders();
}

Result<std::vector<MusicFolder>> Backend::folders_by_id(const std::vector<std::string>& ids) const {
  std::vector<MusicFolder> out;
  if (const auto* dlna = std::get_if<dlna_client::client::Server>(&client_)) {
    // DLNA folders are looked up one by one, so the result follows the order of ids, repeats
    // included, and one failed lookup fails the whole call.
    for (const auto& id : ids) {
      auto folder = dlna->folder(id);
      if (!folder) return fail(std::move(folder.error()));
      out.push_back({id, std::move(folder->name)});
    }
    return out;
  }
  // Saves a request when nothing is asked for.
  if (ids.empty()) return out;
  auto all = music_folders();
  if (!all) return fail(std::move(all.error()));
  for (auto& folder : *all) {
    // Here the result follows the server's order, and an id the server no longer lists is left out
    // without an error.
    if (std::ranges::find(ids, folder.id) != ids.end()) out.push_back(std::move(folder));
  }
  return out;
}

Result<std::vector<subsonic::catalog::RemoteSong>> Backend::all_songs(std::string_view folder,
                                                                      const subsonic::catalog::Progress& progress) const {
  if (const auto* s = std::get_if<subsonic::client::Server>(&client_))
    return subsonic::catalog::all_songs(*s, folder, progress);
  if (const auto* j = std::get_if<jellyfin::client::Server>(&client_))
    return jellyfin::catalog::all_songs(*j, folder, progress);
  // As in music_folders, the last client is reached by elimination and std::get relies on that.
  return dlna_client::catalog::all_songs(std::get<dlna_client::client::Server>(client_), folder, progress);
}

Result<std::string> Backend::stream_url(std::string_view song_id, const std::optional<Transcode>& transcode) const {
  if (const auto* s = std::get_if<subsonic::client::Server>(&client_)) {
    std::vector<std::pair<std::string, std::string>> params{{"id", std::string(song_id)}};
    if (transcode) {
      params.emplace_back("format", transcode->format);
      params.emplace_back("maxBitRate", std::to_string(transcode->kbps));
    } else {
      // "raw" asks a Subsonic server for the file as stored. Without it the server may transcode
      // by its own settings.
      params.emplace_back("format", "raw");
    }
    return s->url("stream", params);
  }
  if (const auto* j = std::get_if<jellyfin::client::Server>(&client_)) return j->stream_url(song_id, transcode);
  // The transcode request is not passed on for DLNA; the resource is played as the server offers
  // it.
  auto url = std::get<dlna_client::client::Server>(client_).stream_url(song_id);
  if (!url) return url;
  // The resource's address comes from the server: it must be a URL. (Boost's
  // parser is kept from bytes that are not visible ASCII.)
  if (!platform::text::is_visible_ascii(*url)) return fail("adresse du fichier invalide");
  if (auto parsed = boost::urls::parse_absolute_uri(*url); !parsed) return fail(parsed.error().message());
  return url;
}

Result<std::optional<subsonic::lyrics::Lyrics>> Backend::lyrics(std::string_view song_id, std::string_view artist,
                                                                 std::string_view title, bool song_lyrics) const {
  using Found = std::optional<subsonic::lyrics::Lyrics>;
  if (const auto* j = std::get_if<jellyfin::client::Server>(&client_)) {
    auto answer = j->get("/Audio/" + platform::http::encode_segment(song_id) + "/Lyrics");
    if (!answer) {
      // A missing item is recognised by the start of the error text, so that wording must stay in
      // step with the Jellyfin client. It means "no lyrics", not a failure.
      if (answer.error().starts_with("élément introuvable")) return Found();
      return fail(std::move(answer.error()));
    }
    return jellyfin::catalog::parse_lyrics(*answer);
  }
  const auto* s = std::get_if<subsonic::client::Server>(&client_);
  // DLNA has no lyrics call here, so the answer is an empty success.
  if (s == nullptr) return Found();
  if (song_lyrics) {
    const std::pair<std::string, std::string> id[] = {{"id", std::string(song_id)}};
    auto answer = s->call("getLyricsBySongId", id);
    if (!answer) return fail(std::move(answer.error()));
    // Only a successful answer without usable lyrics goes on to the search by artist and title. A
    // failed call has already returned its error.
    if (auto found = subsonic::lyrics::parse_structured(*answer)) return found;
  }
  if (artist.empty() || title.empty()) return Found();
  const std::pair<std::string, std::string> named[] = {{"artist", std::string(artist)}, {"title", std::string(title)}};
  auto answer = s->call("getLyrics", named);
  if (!answer) return fail(std::move(answer.error()));
  return subsonic::lyrics::parse_plain(*answer);
}

Probe probe(std::int64_t account, const Result<Backend>& restored, std::chrono::milliseconds limit) {
  // Starts as unreachable with no id; both early returns hand back exactly this.
  Probe result{account, false, std::nullopt};
  if (!restored) return result;
  // The deadline lasts as long as this object, so it must be a named variable that outlives the
  // ping. A temporary would end at once.
  const platform::curl::DeadlineScope deadline(std::chrono::steady_clock::now() + limit);
  auto info = restored->ping();
  if (!info) return result;
  result.reachable = true;
  result.unique_id = std::move(info->unique_id);
  return result;
}

}  // namespace kal::core::remote
