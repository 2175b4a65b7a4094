/*
 * Answers the SOAP control requests of the two services. soap_control checks the body, takes the
 * action from the SOAPAction header and picks the reply; apart from Browse, the replies are
 * constant text. A Browse parses its arguments, may be answered from the cache, and otherwise has
 * the library's document written straight into an envelope that is then closed and perhaps stored.
 * The envelope is built from matching opening and closing pieces, so a change to one piece needs
 * its partner changed too. Failures leave as SOAP faults, except a body that isn't UTF-8, which
 * gets a plain 400.
 */
#include "core/dlna_server/http/soap.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <exception>

#include "core/dlna_server/content_directory/browse.hpp"
#include "core/dlna_server/content_directory/object_id.hpp"
#include "core/dlna_server/content_directory/soap_reader.hpp"
#include "core/dlna_server/xml.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::dlna_server {
namespace {

namespace http = platform::http;

constexpr std::string_view content_directory_type = "urn:schemas-upnp-org:service:ContentDirectory:1";
constexpr std::string_view connection_manager_type = "urn:schemas-upnp-org:service:ConnectionManager:1";
constexpr std::string_view envelope_open =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
    "<s:Body>\n";
constexpr std::string_view envelope_close = "</s:Body>\n</s:Envelope>";

http::Response xml_response(unsigned status, std::string body) {
  http::Response r;
  r.status = status;
  r.set("content-type", "text/xml; charset=\"utf-8\"");
  r.body = std::move(body);
  return r;
}

// The output goes in as it is, so it must already be well-formed XML with its text escaped. The
// reserved size is only an estimate; the string grows if it is exceeded.
http::Response action_response(std::string_view action, std::string_view service_type,
                               std::string_view output) {
  std::string body;
  body.reserve(envelope_open.size() + output.size() + 128);
  body += envelope_open;
  body += fmt::format("<u:{}Response xmlns:u=\"{}\">\n", action, service_type);
  body += output;
  body += fmt::format("\n</u:{}Response>\n", action);
  body += envelope_close;
  return xml_response(200, std::move(body));
}

// SOAP 1.1 over HTTP sends a fault with status 500, whatever its cause; the UPnP code, such as
// 401, travels in the detail element. The description is not escaped here, so it must be free of
// markup characters.
http::Response fault(unsigned code, std::string_view description) {
  std::string body(envelope_open);
  body += fmt::format(
      "<s:Fault>\n<faultcode>s:Client</faultcode>\n<faultstring>UPnPError</faultstring>\n<detail>\n"
      "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">\n<errorCode>{}</errorCode>\n"
      "<errorDescription>{}</errorDescription>\n</UPnPError>\n</detail>\n</s:Fault>\n",
      code, description);
  body += envelope_close;
  return xml_response(500, std::move(body));
}

// The one place a Browse failure is logged and answered: the fault carries
// the error's UPnP code. An id that names nothing is the control point's
// stale id, a warning; anything else is ours, an error.
http::Response browse_fault(const DlnaError& error) {
  if (error.upnp_code() == 701)
    log::warn("Browse handler error: {}", error.display());
  else
    log::error("Browse handler error: {}", error.display());
  return fault(error.upnp_code(), error.upnp_description());
}

bool visible_ascii(std::string_view s) {
  // Bytes from 0x80 up fail whether char is signed (negative, so below 0x20) or unsigned (not
  // below 0x7f). Tab passes, and so does an empty string.
  return std::ranges::all_of(s, [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

// "invalid utf-8 sequence of {n} bytes from index {i}", or "incomplete utf-8
// byte sequence from index {i}"; none for valid text.
std::optional<std::string> utf8_error(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    bool valid = false;
    const std::size_t n = platform::text::maximal_sequence(text, pos, valid);
    if (!valid) {
      // A bad sequence that runs to the end of the text and starts with a lead byte counts as cut
      // short: for "ab\xe2\x82" with n = 2, pos 2 + 2 is the size 4, so the text is incomplete
      // from index 2. A stray continuation byte at the end, such as 0x80, is below 0xc2 and stays
      // invalid.
      if (pos + n == text.size() && static_cast<unsigned char>(text[pos]) >= 0xc2)
        return fmt::format("incomplete utf-8 byte sequence from index {}", pos);
      return fmt::format("invalid utf-8 sequence of {} bytes from index {}", n, pos);
    }
    pos += n;
  }
  return std::nullopt;
}

}  // namespace

// Looks for "#" and the action name anywhere in the header value; the service type in front of the
// "#" is not compared. The request body is not read, so GetCurrentConnectionInfo gives the same
// reply for each ConnectionID.
http::Response connection_manager(std::string_view soap_action) {
  if (soap_action.find("#GetProtocolInfo") != std::string_view::npos)
    return action_response("GetProtocolInfo", connection_manager_type,
                           "<Source>http-get:*:audio/mpeg:*,http-get:*:audio/flac:*,http-get:*:audio/"
                           "wav:*,http-get:*:audio/aiff:*,"
                           "http-get:*:audio/mp4:*,http-get:*:audio/ogg:*</Source><Sink></Sink>");
  if (soap_action.find("#GetCurrentConnectionIDs") != std::string_view::npos)
    return action_response("GetCurrentConnectionIDs", connection_manager_type,
                           "<ConnectionIDs>0</ConnectionIDs>");
  if (soap_action.find("#GetCurrentConnectionInfo") != std::string_view::npos)
    return action_response(
        "GetCurrentConnectionInfo", connection_manager_type,
        "<RcsID>-1</RcsID><AVTransportID>-1</AVTransportID><ProtocolInfo></ProtocolInfo>"
        "<PeerConnectionManager></PeerConnectionManager><PeerConnectionID>-1</PeerConnectionID>"
        "<Direction>Output</Direction><Status>OK</Status>");
  return fault(401, "Invalid Action");
}

namespace {

// Leaves both BrowseResponse and Result open; browse_finish writes the two end tags.
constexpr std::string_view browse_open =
    "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">\n<Result>";

std::string browse_head() {
  std::string head;
  head.reserve(envelope_open.size() + browse_open.size());
  head += envelope_open;
  head += browse_open;
  return head;
}

// `body` holds the envelope up to the Result element's end tag, the document escaped.
http::Response browse_finish(std::string body, std::uint32_t number_returned, std::uint32_t total_matches,
                             std::uint32_t update_id) {
  // Continues directly behind the escaped document, so nothing may be appended between the
  // document and this call. The order of the elements is that of the out arguments in the service
  // description.
  fmt::format_to(std::back_inserter(body),
                 "</Result><NumberReturned>{}</NumberReturned><TotalMatches>{}</TotalMatches>"
                 "<UpdateID>{}</UpdateID>\n</u:BrowseResponse>\n",
                 number_returned, total_matches, update_id);
  body += envelope_close;
  return xml_response(200, std::move(body));
}

}  // namespace

http::Response browse_response(std::string_view didl, std::uint32_t number_returned,
                               std::uint32_t total_matches, std::uint32_t update_id) {
  std::string body = browse_head();
  // Escaping lengthens the text, as "<" becomes "&lt;", so half the document's size is added as
  // room: 4000 bytes of DIDL reserve 6256 beyond the head. A low guess costs a reallocation, not
  // correctness.
  body.reserve(body.size() + didl.size() + didl.size() / 2 + 256);
  append_xml_text(body, didl);
  return browse_finish(std::move(body), number_returned, total_matches, update_id);
}

namespace {

// Whether the answer to `request` is read from the library alone: not a
// folder's nor its items' (the disk lists those).
bool keepable(const BrowseRequest& request) {
  // An id that does not parse is not keepable either, so its failure is worked out afresh each
  // time.
  const auto id = parse_object_id(request.object_id);
  return id && id->kind != ObjectId::Kind::Folder;
}

// Every argument the answer could follow, and the address its links carry.
void cache_key(std::string& key, const BrowseRequest& request, std::string_view base_url,
               std::optional<std::string_view> filter, std::optional<std::string_view> sort) {
  // Only appends, so the key must come in empty. The NUL between the fields keeps neighbours
  // apart: start 1 with count 23 and start 12 with count 3 would otherwise both read "123".
  key.reserve(request.object_id.size() + base_url.size() + 64);
  key += request.object_id;
  key += '\0';
  key += flag_name(request.flag);
  key += '\0';
  key += std::to_string(request.starting_index);
  key += '\0';
  key += std::to_string(request.requested_count);
  key += '\0';
  // The leading digit tells a missing argument from an empty one: no Filter gives "0", an empty
  // Filter gives "1".
  key += filter ? "1" : "0";
  key += filter.value_or("");
  key += '\0';
  key += sort ? "1" : "0";
  key += sort.value_or("");
  key += '\0';
  key += base_url;
}

}  // namespace

// Passing a null cache turns caching off. The views that arg returns point into args, which
// therefore has to live until the key is built; the object id is copied into the request.
http::Response handle_browse_action(LibraryProvider& library, std::string_view base_url,
                                    std::string_view body, BrowseCache* cache) {
  const auto args = soap_arguments(body);
  const auto arg = [&](std::string_view name) -> std::optional<std::string_view> {
    const auto it = args.find(name);
    if (it == args.end()) return std::nullopt;
    return std::string_view(it->second);
  };
  BrowseRequest request;
  // Missing arguments get defaults instead of a fault: the object "0", and direct children for any
  // BrowseFlag other than exactly "BrowseMetadata".
  request.object_id = std::string(arg("ObjectID").value_or("0"));
  request.flag = arg("BrowseFlag") == std::optional<std::string_view>("BrowseMetadata")
                     ? BrowseFlag::BrowseMetadata
                     : BrowseFlag::BrowseDirectChildren;
  // Absent and unparsable numbers both become 0.
  const auto number = [&](std::string_view name) {
    const auto text = arg(name);
    return text ? parse_u32_argument(*text).value_or(0) : 0;
  };
  request.starting_index = number("StartingIndex");
  request.requested_count = number("RequestedCount");
  // Read before the browse on purpose. If the library changes while the answer is being made, the
  // answer is filed under the earlier generation; reading it afterwards could file old content
  // under the new one. While it is empty, the cache is neither searched nor filled.
  std::optional<std::uint64_t> generation;
  std::string key;
  if (cache && keepable(request)) generation = library.generation();
  if (generation) {
    cache_key(key, request, base_url, arg("Filter"), arg("SortCriteria"));
    if (auto kept = cache->find(key, *generation)) {
      log::debug("Browse {} \xc2\xab {} \xc2\xbb [{}+{}] kept", flag_name(request.flag), request.object_id,
                 request.starting_index, request.requested_count);
      // What is kept is a complete envelope, and only successful answers are stored, so status 200
      // fits without a further check.
      return xml_response(200, std::move(*kept));
    }
  }
  // Turns a standard exception into an internal DlnaError, so that a throwing browse is logged and
  // answered by browse_fault like any other failure.
  auto result = [&]() -> DlnaResult<BrowseResult> {
    try {
      // The document escaped straight into the envelope, in one pass.
      return handle_browse(library, base_url, request, DidlForm{browse_head(), true});
    } catch (const std::exception& e) {
      return std::unexpected(DlnaError::internal(e.what()));
    }
  }();
  if (!result) return browse_fault(result.error());
  log::debug("Browse {} \xc2\xab {} \xc2\xbb [{}+{}] \xe2\x86\x92 {}/{}", flag_name(request.flag),
             request.object_id, request.starting_index, request.requested_count, result->number_returned,
             result->total_matches);
  // The didl field already holds the envelope head followed by the escaped document, because
  // browse_head was passed in as its start; going through browse_response would escape it a second
  // time. Only this field is moved from, so the counts can still be read.
  auto response = browse_finish(std::move(result->didl), result->number_returned, result->total_matches,
                                result->update_id);
  // A generation exists only when cache is not null, so no second test is needed. Failures
  // returned earlier and never reach this point.
  if (generation) cache->store(std::move(key), *generation, response.body);
  return response;
}

http::Response soap_control(const router::AppState& state, std::string_view service,
                            const http::Request& request) {
  // Comes before the service is looked at, so a malformed body sent to an unknown service gets
  // this 400, not the 401 fault.
  if (const auto bad = utf8_error(request.body))
    return http::text_response(400, "Request body didn't contain valid UTF-8: " + *bad);
  std::string_view action;
  // A missing or unprintable header leaves the action empty, which matches no name and ends in a
  // 401 fault. The value usually comes in double quotes, and the loops below strip them from both
  // ends.
  if (const auto header = request.header("SOAPAction"); header && visible_ascii(*header)) action = *header;
  while (action.starts_with('"')) action.remove_prefix(1);
  while (action.ends_with('"')) action.remove_suffix(1);
  log::debug("SOAP {} POST /control/{} ({} bytes)", action, service, request.body.size());
  if (service == "ConnectionManager") return connection_manager(action);
  if (service != "ContentDirectory") return fault(401, "Unknown service");
  // visible_ascii lets a tab through, so it is excluded here separately. When the host stays
  // empty, base_url_for falls back to the local address and the configured port.
  std::optional<std::string_view> host;
  if (const auto h = request.header("Host");
      h && visible_ascii(*h) && h->find('\t') == std::string_view::npos)
    host = *h;
  const auto has = [&](std::string_view name) { return action.find(name) != std::string_view::npos; };
  // The library must be set, as it is dereferenced here. The cache is lent as a raw pointer and
  // may be null; the state keeps ownership.
  if (has("#Browse")) return handle_browse_action(*state.library, state.base_url_for(host), request.body,
                                                    state.browse_cache.get());
  if (has("#GetSearchCapabilities"))
    return action_response("GetSearchCapabilities", content_directory_type, "<SearchCaps></SearchCaps>");
  if (has("#GetSortCapabilities"))
    return action_response("GetSortCapabilities", content_directory_type, "<SortCaps></SortCaps>");
  // The id is a constant, so repeated calls tell a control point of no change; it is not the
  // UpdateID that a Browse returns from its result.
  if (has("#GetSystemUpdateID"))
    return action_response("GetSystemUpdateID", content_directory_type, "<Id>1</Id>");
  return fault(401, "Invalid Action");
}

}  // namespace kal::core::dlna_server
