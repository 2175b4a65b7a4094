/*
 * Holds the text and JSON rules of the client, apart from any network call. On the way out it
 * cleans the typed address and builds the Authorization header and the playlist body. On the way
 * back `read` turns a transfer outcome into JSON or a French error, and the other readers pick
 * fields out of that JSON. Fields are looked up through `string_member`, so a value of the wrong
 * type is treated like a missing one.
 */
#include "core/jellyfin/client_text.hpp"

#include <fmt/core.h>

#include <span>

#include "helper/library/image_digest.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::jellyfin::client {
namespace {

using Json = nlohmann::ordered_json;

// Folds only A to Z and leaves other bytes alone, so UTF-8 text is not damaged; "É" and "é"
// therefore stay different names.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

void drop_slashes(std::string_view& text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
}

using platform::json::member;

// The pointer refers to the string inside `object` and is valid only while that JSON lives
// unchanged; callers copy the text before returning it.
const std::string* string_member(const Json& object, const char* name) {
  const Json* value = member(object, name);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// `text` without control characters, `"` turned into `quote`.
std::string cleaned(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // Works on code points, not bytes, because the C1 range 0x80 to 0x9f also occurs as
    // continuation bytes: "É" is C3 89, and a byte test would break it.
    const char32_t c = platform::text::next_code_point(text, pos);
    if (is_control(c)) continue;
    if (c == U'"') {
      out.push_back(quote);
      continue;
    }
    out.append(text.substr(start, pos - start));
  }
  return out;
}

bool success(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::string trim_base(std::string_view typed) {
  std::string_view text = platform::text::trim(typed);
  drop_slashes(text);
  // The size test keeps `size() - 4` from wrapping around on shorter text, which would make substr
  // throw.
  if (text.size() >= 4 && same_folded(text.substr(text.size() - 4), "/web")) text.remove_suffix(4);
  drop_slashes(text);
  return std::string(text);
}

std::string header_device(std::string_view name) { return cleaned(name, '\''); }

std::string authorization_text(std::string_view device, std::string_view version,
                               const std::optional<std::string_view>& token) {
  // Hashes the raw name, so two names that look the same once cleaned, such as one with `"` and
  // one with `'`, still get different ids. Renaming the machine changes the id.
  const std::string id = helper::library::md5_hex(fmt::format("kalvestra-{}", device));
  std::string header = fmt::format(R"(MediaBrowser Client="Kalvestra", Device="{}", DeviceId="{}", Version="{}")",
                                   header_device(device), id, version);
  if (token) header += fmt::format(R"(, Token="{}")", cleaned(*token, '"'));
  return header;
}

// 404 and 401 are matched before the general test, which would otherwise give them the plain
// "HTTP" text. A redirect status such as 302 is an error too.
Result<Json> read_answer(long status, std::string_view body) {
  if (status == 404) return fail("élément introuvable sur le serveur");
  if (status == 401) return fail("identifiant, mot de passe ou jeton refusé");
  if (!success(status)) return fail(fmt::format("serveur : HTTP {}", status));
  // Handled before parsing, since empty text is not valid JSON and would be reported as a server
  // that is not Jellyfin.
  if (platform::text::trim(body).empty()) return Json(nullptr);
  static constexpr std::span<const std::string_view> no_watched_keys{};
  auto parsed = platform::json::parse(body, no_watched_keys);
  if (!parsed) return fail("ce n'est pas un serveur Jellyfin");
  return std::move(*parsed);
}

Result<Json> read(const std::expected<platform::curl::Response, platform::curl::TransferError>& outcome) {
  if (!outcome) {
    if (outcome.error().cause == platform::curl::Cause::cap) return fail("réponse du serveur trop grande");
    return fail(fmt::format("serveur injoignable : {}", outcome.error().text));
  }
  return read_answer(outcome->status, outcome->body);
}

// A missing or non-string "Version" is not an error: server_version keeps its default.
ServerInfo info_of(const Json& system_info) {
  ServerInfo info;
  info.server_type = "jellyfin";
  if (const std::string* version = string_member(system_info, "Version")) info.server_version = *version;
  return info;
}

bool is_public_info(const Json& answer) { return member(answer, "Id") != nullptr; }

std::vector<MusicFolder> parse_views(const Json& answer) {
  std::vector<MusicFolder> folders;
  const Json* items = member(answer, "Items");
  if (items == nullptr || !items->is_array()) return folders;
  for (const Json& item : *items) {
    const std::string* type = string_member(item, "CollectionType");
    const std::string* id = string_member(item, "Id");
    // A view without a type or id is skipped and the rest are still read; only a missing name gets
    // a substitute.
    if (type == nullptr || *type != "music" || id == nullptr) continue;
    const std::string* name = string_member(item, "Name");
    folders.push_back({*id, name != nullptr ? *name : std::string("Musique")});
  }
  return folders;
}

Result<std::string> user_of(const Json& users, std::string_view username) {
  if (users.is_array()) {
    for (const Json& user : users) {
      const std::string* name = string_member(user, "Name");
      if (name == nullptr || !same_folded(*name, username)) continue;
      if (const std::string* id = string_member(user, "Id")) return *id;
      // The first user with a matching name decides: without a string "Id" the search ends here
      // and does not try later users.
      return fail("utilisateur sans identifiant");
    }
  }
  return fail("utilisateur introuvable sur ce serveur");
}

Result<std::pair<std::string, std::string>> login_of(const Json& answer) {
  const std::string* token = string_member(answer, "AccessToken");
  if (token == nullptr) return fail("le serveur n'a pas rendu de jeton");
  const Json* user = member(answer, "User");
  const std::string* id = user != nullptr ? string_member(*user, "Id") : nullptr;
  if (id == nullptr) return fail("le serveur n'a pas rendu l'utilisateur");
  return std::pair{*token, *id};
}

// An absent option leaves its key out, whereas an empty list is sent as an empty "Ids" array.
Json playlist_body(const std::optional<std::string>& name, const std::optional<std::vector<std::string>>& song_ids) {
  Json body = Json::object();
  if (name) body["Name"] = *name;
  if (song_ids) body["Ids"] = *song_ids;
  return body;
}

}  // namespace kal::core::jellyfin::client
