/*
 * Answers the page's requests for two custom URI schemes. The app scheme gives out embedded files
 * and large answers held in memory, the asset scheme streams local files found under the allowed
 * roots. register_schemes ties one handler to each scheme, with App::Impl as the raw user data, so
 * the Impl must outlive the requests. Responses are assembled in finish, which finish_bytes feeds
 * with a memory stream; a file that cannot be served from the embedded set ends as a GError
 * instead.
 */
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include "platform/log/log.hpp"
#include "platform/shell/asset_scope.hpp"
#include "platform/shell/shell_internal.hpp"
#include "platform/shell/web_files.hpp"

namespace kal::platform::shell {
namespace {

// Does not take over body: the response holds its own reference, and the caller still drops the
// one it has. An empty type leaves the content type unset.
void finish(WebKitURISchemeRequest* request, int status, const char* reason, GInputStream* body,
            gint64 length, const std::string& type,
            std::initializer_list<std::pair<const char*, std::string>> headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  if (!type.empty()) webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!type.empty()) soup_message_headers_replace(h, "Content-Type", type.c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name, value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
  // The request keeps what it needs of the response, so our reference can go right after.
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_bytes(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
                  const std::string& type,
                  std::initializer_list<std::pair<const char*, std::string>> headers) {
  // Read before the move on the next line, which leaves body without its contents.
  const auto size = static_cast<gint64>(body.size());
  // WebKit may read the stream after this function has returned. The string therefore moves to the
  // heap, and the free function deletes it when the last reference to the bytes goes; the contents
  // are not copied again.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  finish(request, status, reason, stream, size, type, headers);
  g_object_unref(stream);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string origin(app_origin);
  // The slash after the origin matters: a plain prefix test would also accept a longer host name
  // that merely begins with "localhost".
  if (!uri || !(std::string_view(uri) == origin || std::string_view(uri).starts_with(origin + "/"))) {
    finish_bytes(request, 404, "Not Found", {}, "text/plain", {});
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // What follows the prefix names the answer to fetch. An unknown name gets a 404, and no-store
  // keeps the answer out of caches.
  if (path && std::string_view(path).starts_with(large_answer_path)) {
    // The deflated bytes go to the web process as they are: no conversion on this thread.
    auto answer = impl->answers->take(std::string_view(path).substr(large_answer_path.size()));
    if (!answer) {
      finish_bytes(request, 404, "Not Found", {}, "text/plain", {});
      return;
    }
    finish_bytes(request, 200, "OK", std::move(*answer), "application/octet-stream",
                 {{"Cache-Control", "no-store"}});
    return;
  }
  // fresh_nonce is passed as a function and not called here, so making a nonce is left to serve.
  auto served = serve(*impl->context.assets, path ? path : "", fresh_nonce);
  if (!served) {
    log::error("cannot serve {}: {}", path ? path : "", served.error());
    // The request ends as a failed load, not as an HTTP response with a status. The error stays
    // ours to free.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string type = served->content_type;
  if (served->policy.empty()) {
    finish_bytes(request, 200, "OK", std::move(served->body), type, {});
  } else {
    finish_bytes(request, 200, "OK", std::move(served->body), type,
                 {{"Content-Security-Policy", served->policy}});
  }
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  const std::string allow_origin(app_origin);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = asset_url_path(uri ? uri : "");
  const auto roots = asset_roots(impl->options.data_dir, impl->options.home_dir);
  // A URL that yields no path goes in as an empty string, so open_asset decides here too; the log
  // then shows the raw URL.
  auto file = open_asset(path ? *path : std::string(), roots);
  if (!file) {
    const std::string shown = path ? *path : std::string(uri ? uri : "");
    // Refusals carry the header as well: the page has another origin than the asset scheme, and
    // without it a fetch could not read the status.
    const std::pair<const char*, std::string> cors{"Access-Control-Allow-Origin", allow_origin};
    switch (file.error()) {
      case AssetRefusal::outside:
        log::debug("asset refused: {}", shown);
        finish_bytes(request, 403, "Forbidden", {}, "text/plain", {cors});
        break;
      case AssetRefusal::unreadable:
        log::debug("asset unreadable: {}", shown);
        finish_bytes(request, 404, "Not Found", {}, "text/plain", {cors});
        break;
      case AssetRefusal::too_large:
        log::warn("asset over {} bytes refused: {}", max_asset_bytes, shown);
        finish_bytes(request, 413, "Content Too Large", {}, "text/plain", {cors});
        break;
    }
    return;
  }
  const auto length = static_cast<gint64>(file->size());
  // The stream takes the descriptor over and closes it (TRUE), so the length is read beforehand.
  GInputStream* stream = g_unix_input_stream_new(file->release(), TRUE);
  gboolean uncertain = FALSE;
  // Guessed from the name alone, as no data is passed: "cover.png" normally gives image/png.
  // Without a MIME type the generic binary type is used.
  gchar* content = g_content_type_guess(file->path().c_str(), nullptr, 0, &uncertain);
  gchar* mime = content ? g_content_type_get_mime_type(content) : nullptr;
  const std::string type = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(content);
  finish(request, 200, "OK", stream, length, type,
         {{"Access-Control-Allow-Origin", allow_origin}});
  g_object_unref(stream);
}

}  // namespace

// Needs impl.web_context, and runs before a view loads its first address. The null destroy
// function means that the context never frees the Impl.
void register_schemes(App::Impl& impl) {
  const std::string app(app_scheme), asset(asset_scheme);
  webkit_web_context_register_uri_scheme(impl.web_context, app.c_str(), on_app_request, &impl, nullptr);
  webkit_web_context_register_uri_scheme(impl.web_context, asset.c_str(), on_asset_request, &impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.web_context);
  for (const auto& scheme : {app, asset}) {
    // Secure keeps these loads from counting as mixed content; CORS-enabled lets the page send
    // cross-origin requests to the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

}  // namespace kal::platform::shell
