/*
 * Reads typed addresses, answer envelopes, ids, probe data and folder lists without any network
 * access. An answer first passes `unwrap_response`, which yields either the inner object or a
 * failure text; `parse_info` and `parse_folders` then read that inner object. Fields with an
 * unexpected type are treated as absent, so odd data leads to defaults or skipped elements and not
 * to a thrown type error. `is_unreachable` works on the failure texts themselves, which ties it to
 * their exact wording.
 */
#include "core/subsonic/client_text.hpp"

#include <fmt/core.h>

#include <limits>

#include "platform/json/json.hpp"

namespace kal::core::subsonic::client {
namespace {

using Json = nlohmann::ordered_json;

// Only `text` is folded, so `tail` must be given in lower case.
bool ends_with_folded(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  const std::string_view end = text.substr(text.size() - tail.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = end[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

void drop_slashes(std::string_view& text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
}

// A fixed ASCII list: bytes of multi-byte UTF-8 characters never match, so trimming can't cut a
// character in half.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

using platform::json::member;

std::optional<std::string> non_empty_text(const Json& object, const char* name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
  return value->get<std::string>();
}

// Gives 0 for a string, a fraction or a value above the signed range, which sends
// `unwrap_response` to its default case. The unsigned case is split off because the library also
// reports unsigned numbers as integers.
std::int64_t error_code(const Json& code) {
  if (code.is_number_integer()) {
    if (code.is_number_unsigned()) {
      const auto u = code.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0
                                                                                       : static_cast<std::int64_t>(u);
    }
    return code.get<std::int64_t>();
  }
  return 0;
}

}  // namespace

std::string trim_base(std::string_view typed) {
  std::string_view text = trimmed(typed);
  // Slashes go first so that the suffix can be seen: "music/App/rest/" becomes "music/App/rest",
  // then "music/App", then "music". The second pass handles "music//rest", where cutting the
  // suffix leaves "music/".
  drop_slashes(text);
  if (ends_with_folded(text, "/rest")) text.remove_suffix(5);
  if (ends_with_folded(text, "/app")) text.remove_suffix(4);
  drop_slashes(text);
  return std::string(text);
}

Result<Json> unwrap_response(Json value) {
  if (!value.is_object()) return fail("ce n'est pas un serveur Subsonic");
  const auto it = value.find("subsonic-response");
  if (it == value.end() || !it->is_object()) return fail("ce n'est pas un serveur Subsonic");
  // A reference into `value`, which this function owns, so the inner object can be moved out
  // without a copy.
  Json& inner = *it;
  const Json* status = member(inner, "status");
  if (status != nullptr && status->is_string() && status->get_ref<const std::string&>() == "ok")
    return Json(std::move(inner));
  // Reached for a missing or non-text status as well as for a refusal. With no usable error object
  // the code stays 0 and the message empty, which ends as "erreur du serveur (0)".
  std::int64_t code = 0;
  std::string message;
  if (const Json* error = member(inner, "error"); error != nullptr && error->is_object()) {
    if (const Json* c = member(*error, "code")) code = error_code(*c);
    if (const Json* m = member(*error, "message"); m != nullptr && m->is_string()) message = m->get<std::string>();
  }
  // A listed code wins over the server's message; that message is passed on only for other codes.
  switch (code) {
    case 20:
    case 30:
      return fail("version du serveur incompatible");
    case 40:
      return fail("identifiant ou mot de passe incorrect");
    case 41:
      return fail("ce serveur refuse la connexion par mot de passe : utilisez une clé d'API");
    case 42:
    case 43:
    case 44:
      return fail("méthode de connexion refusée par le serveur");
    case 50:
      return fail("accès refusé pour cet utilisateur");
    case 70:
      return fail("élément introuvable sur le serveur");
    default:
      if (!message.empty()) return fail(std::move(message));
      return fail(fmt::format("erreur du serveur ({})", code));
  }
}

// Matches the texts made in `Server::call`, "serveur injoignable : …" and "serveur : HTTP …";
// rewording them there without changing the marks here would turn an outage into a lasting
// refusal.
bool is_unreachable(std::string_view failure) noexcept {
  if (failure.starts_with("serveur : HTTP")) return true;
  for (std::string_view mark : {"injoignable", "téléchargement interrompu", "téléchargement figé"})
    if (failure.find(mark) != std::string_view::npos) return true;
  return false;
}

// The number 42 and the string "42" both give "42", so ids compare equal whichever form the server
// sends.
std::optional<std::string> id_of(const Json& value) {
  if (value.is_number()) return value.dump();
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) return value.get<std::string>();
  return std::nullopt;
}

ServerInfo parse_info(const Json& answer) {
  ServerInfo info;
  info.server_type = non_empty_text(answer, "type");
  info.server_version = non_empty_text(answer, "serverVersion");
  if (!info.server_version) info.server_version = non_empty_text(answer, "version");
  const Json* open = member(answer, "openSubsonic");
  // Only a JSON `true` counts; this flag decides whether `ping` asks for the extensions.
  info.open_subsonic = open != nullptr && open->is_boolean() && open->get<bool>();
  return info;
}

std::vector<MusicFolder> parse_folders(const Json& answer) {
  std::vector<MusicFolder> folders;
  const Json* list = member(answer, "musicFolders");
  if (list != nullptr) list = member(*list, "musicFolder");
  if (list == nullptr || !list->is_array()) return folders;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    const Json* id_value = member(element, "id");
    if (id_value == nullptr) continue;
    auto id = id_of(*id_value);
    if (!id) continue;
    std::string name;
    if (const Json* n = member(element, "name"); n != nullptr && n->is_string())
      name = std::string(trimmed(n->get_ref<const std::string&>()));
    // The id must be copied into the name before the next line moves it away.
    if (name.empty()) name = *id;
    folders.push_back({std::move(*id), std::move(name)});
  }
  return folders;
}

}  // namespace kal::core::subsonic::client
