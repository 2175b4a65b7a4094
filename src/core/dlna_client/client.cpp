/*
 * Talks to UPnP media servers over HTTP and hands their answers on as plain structs. describe
 * fetches a device description and, on success, stores its control URL in the controls registry
 * under the description URL. Server::browse takes the control URL from there, or has describe
 * fetch it when none is stored, so no call has to come first; folders, folder and stream_url all
 * go through browse and read the DIDL text of its page. discover runs describe on SSDP answers,
 * connect on addresses built from typed text. Failures travel up as message strings.
 */
#include "core/dlna_client/client.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "core/dlna_client/catalog.hpp"
#include "core/dlna_client/controls.hpp"
#include "core/network_player/control.hpp"
#include "core/network_player/search.hpp"
#include "helper/xml/xml.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/icu/charset.hpp"
#include "platform/icu/lower.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::dlna_client::client {
namespace {

namespace xml = helper::xml;
namespace control = network_player::control;

constexpr std::string_view content_directory = "urn:schemas-upnp-org:service:ContentDirectory:1";
constexpr std::string_view media_server_target = "urn:schemas-upnp-org:device:MediaServer:1";
constexpr std::uint32_t folder_page = 200;

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (platform::text::ascii_lower(a[i]) != platform::text::ascii_lower(b[i])) return false;
  return true;
}

// A location costs one description fetch at most before its requests, as later calls find the
// stored URL. That URL is used until another describe of the same location, such as the one in
// ping, replaces it.
Result<std::string> control_url_of(std::string_view location) {
  if (auto known = controls::find(location)) return std::move(*known);
  auto description = describe(location);
  if (!description) return fail(std::move(description.error()));
  return std::move(description->control_url);
}

}  // namespace

Result<Description> describe(std::string_view url) {
  platform::curl::Request request;
  request.url = std::string(url);
  request.timeout = describe_timeout;
  request.body_cap = description_cap;
  auto answer = platform::curl::CLIENT().send(request);
  if (!answer) {
    // Hitting the body limit has its own text, because the server did answer; the other send
    // failures are reported as unreachable.
    if (answer.error().cause == platform::curl::Cause::cap) return fail("réponse du serveur trop grande");
    return fail(fmt::format("serveur injoignable : {}", answer.error().text));
  }
  if (answer->status < 200 || answer->status > 299) return fail(fmt::format("serveur : HTTP {}", answer->status));
  const std::string* type = platform::curl::find_header(answer->headers, "Content-Type");
  // Decoding happens here, before any parsing, because the charset of the HTTP header is known
  // only at this point; parse_description gets text alone.
  const std::string body =
      platform::icu::decode_charset(answer->body, type ? platform::icu::content_type_charset(*type) : "");
  auto description = parse_description(body, url);
  if (!description) return fail("ce n'est pas un serveur DLNA");
  // Stored only after parsing succeeded, so a page that is no media server's leaves no entry
  // behind.
  controls::set(std::string(url), description->control_url);
  return std::move(*description);
}

std::vector<Found> discover(std::chrono::milliseconds window, std::optional<std::string> skip) {
  const auto answers = network_player::discovery::search({std::string(media_server_target)}, window);
  std::vector<Found> found;
  std::set<std::string, std::less<>> taken;
  for (const auto& answer : answers) {
    // The fetches run in turn after the search window, so each silent device can add up to
    // describe_timeout to the call. A device that cannot be described is dropped without an error.
    auto description = describe(answer.location);
    if (!description) continue;
    if (skip && ascii_iequals(description->udn, *skip)) continue;
    // The insert copies the UDN, which is moved out just below. Descriptions without a UDN share
    // the empty key, so at most one of them is kept.
    if (!taken.insert(description->udn).second) continue;
    found.push_back(Found{std::move(description->udn), std::move(description->friendly_name),
                          std::move(description->model_name), answer.location, answer.sender});
  }
  std::vector<std::pair<std::string, Found>> keyed;
  keyed.reserve(found.size());
  // std::move is only a cast here: the lower-cased key is complete before the pair's constructor
  // takes the contents of f, name included.
  for (auto& f : found) keyed.emplace_back(platform::icu::to_lower(f.name), std::move(f));
  // Sorting on the key alone needs no order on Found, and servers with equal names keep the order
  // of the answers.
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, Found>::first);
  found.clear();
  for (auto& [key, f] : keyed) found.push_back(std::move(f));
  return found;
}

std::string to_json(const Found& found) {
  nlohmann::ordered_json value{
      {"id", found.id}, {"name", found.name}, {"model", found.model}, {"location", found.location}};
  // Names come from the network and may hold invalid UTF-8, on which dump would throw by default;
  // the replace handler writes U+FFFD instead.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<Page> Server::browse(std::string_view object, bool children, std::uint32_t start, std::uint32_t count) const {
  auto url = control_url_of(location);
  if (!url) return fail(std::move(url.error()));
  const control::Arguments arguments{
      {"ObjectID", std::string(object)},
      {"BrowseFlag", children ? "BrowseDirectChildren" : "BrowseMetadata"},
      {"Filter", "*"},
      {"StartingIndex", std::to_string(start)},
      {"RequestedCount", std::to_string(count)},
      {"SortCriteria", ""},
  };
  auto body = control::call(platform::curl::CLIENT(), *url, content_directory, "Browse", arguments, browse_cap);
  if (!body) {
    if (body.error().kind == control::ErrorKind::transport)
      return fail(fmt::format("serveur injoignable : {}", body.error().text));
    return fail(std::move(body.error().text));
  }
  return read_page(*body);
}

Result<std::vector<catalog::Folder>> Server::folders(std::string_view object) const {
  std::vector<catalog::Folder> list;
  std::uint32_t total_seen = 0;
  while (true) {
    auto page = browse(object, true, total_seen, folder_page);
    if (!page) return fail(std::move(page.error()));
    for (auto& folder : catalog::parse_folders(page->didl)) list.push_back(std::move(folder));
    // Tested after every page; a list over the limit fails as a whole, and no partial list is
    // returned.
    if (list.size() > catalog::max_containers) return fail("liste du serveur trop longue");
    // Advances by the count the server reports, not by folder_page, since a server may return
    // fewer entries than asked for.
    total_seen += page->returned;
    // With a total of 5, 4 seen goes on (4 < 4 is false) and 5 seen stops. A total of 0 wraps to
    // 4294967295 in the subtraction, so a server that gives no total is read until a page reports
    // nothing returned. The page's folders are added before this test, so they are kept even when
    // NumberReturned is missing.
    if (page->returned == 0 || page->total - 1 < total_seen) break;
  }
  return list;
}

Result<subsonic::client::MusicFolder> Server::folder(std::string_view id) const {
  auto page = browse(id, false, 0, 1);
  if (!page) return fail(std::move(page.error()));
  std::string name;
  for (const xml::Element& container : xml::tagged(page->didl, "container")) {
    if (auto title = xml::text(container.inner, "title")) {
      name = std::move(*title);
      break;
    }
  }
  if (name.empty()) name = "DLNA";
  return subsonic::client::MusicFolder{std::string(id), std::move(name)};
}

Result<std::string> Server::stream_url(std::string_view id) const {
  // The item id is unescaped before it is sent, unlike the id given to folder, which goes out as
  // it is.
  auto page = browse(catalog::unescape_id(id), false, 0, 1);
  if (!page) return fail(std::move(page.error()));
  const auto items = xml::tagged(page->didl, "item");
  if (items.empty()) return fail("morceau introuvable sur le serveur");
  const auto res = catalog::pick_res(items.front().inner);
  if (!res) return fail("le serveur ne donne pas de fichier pour ce morceau");
  return rebase(location, res->url);
}

Result<subsonic::client::ServerInfo> Server::ping() const {
  auto description = describe(location);
  if (!description) return fail(std::move(description.error()));
  return info_of(*description);
}

Result<std::pair<Server, subsonic::client::ServerInfo>> Server::connect(std::string candidate) {
  auto description = describe(candidate);
  if (!description) return fail(std::move(description.error()));
  // The candidate is moved only now, because describe reads it through a view.
  return std::pair{Server{std::move(candidate)}, info_of(*description)};
}

Result<std::pair<Server, subsonic::client::ServerInfo>> connect(std::string_view address) {
  if (platform::text::trim(address).empty()) return fail("adresse du serveur vide");
  std::string last;
  for (std::string& candidate : candidates(address)) {
    auto connected = Server::connect(std::move(candidate));
    if (connected) return connected;
    last = std::move(connected.error());
  }
  return fail(std::move(last));
}

}  // namespace kal::core::dlna_client::client
