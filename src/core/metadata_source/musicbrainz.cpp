/*
 * Sends paced requests to MusicBrainz and turns the outcome into parsed JSON or a tagged French
 * error. Beside that it builds Lucene queries and reads artists, credits and genres out of the
 * answers. A request first waits at the throttle, then gets its own client, so the process-wide
 * throttle and the User-Agent text are the only state that calls share here. The readers use the
 * lenient accessors, so a member that is missing or of the wrong type counts as absent.
 */
#include "core/metadata_source/musicbrainz.hpp"

#include <fmt/core.h>

#include "core/metadata_source/lenient.hpp"
#include "helper/string/normalize.hpp"
#include "platform/icu/lower.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/shell/context.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::metadata_source::musicbrainz {

namespace {

using Json = nlohmann::ordered_json;

using lenient::member;

// A count, 0 when absent.
std::uint64_t count_of(const Json& value) {
  return lenient::count(value).value_or(0);
}

constexpr std::string_view lucene_special = "+-&|!(){}[]^\"~*?:\\/";

}  // namespace

helper::task::Throttle& last_call() {
  // Built on the first call and shared from then on; the language makes this initialisation
  // thread-safe.
  static helper::task::Throttle throttle(spacing);
  return throttle;
}

const std::string& user_agent() {
  // Formatted once, on first use; later calls return a reference to the same string.
  static const std::string agent = [] {
    const auto identity = platform::shell::program_identity();
    return fmt::format("{}/{} ( {} )", identity.product_name, identity.version,
                       platform::shell::product_web_address);
  }();
  return agent;
}

Result<platform::curl::Client> client(std::chrono::milliseconds timeout) {
  platform::curl::ClientOptions options;
  options.user_agent = user_agent();
  options.total_timeout = timeout;
  options.body_cap = body_cap;
  auto made = platform::curl::Client::make(std::move(options));
  if (!made) return fail("Client HTTP : " + made.error());
  return made;
}

Result<Json> get_json(std::string_view base, std::string_view path, const RequestOptions& options) {
  (options.throttle != nullptr ? *options.throttle : last_call()).pass();
  // A path that already has a query, such as "release/x?inc=genres", gets "&fmt=json"; a bare path
  // gets "?fmt=json".
  const std::string_view separator = path.find('?') != std::string_view::npos ? "&" : "?";
  auto http = client(options.timeout);
  if (!http) return fail(std::move(http.error()));
  const std::string url = fmt::format("{}/{}{}fmt=json", base, path, separator);
  using platform::curl::Failure;
  const auto failed = [](std::string text, Failure kind) {
    return fail(platform::curl::tagged(std::move(text), kind, service_name));
  };
  // The callback sees the status before the body is read and declines the body of a 503.
  auto response = http->get(url, [](long status) { return status != 503; });
  if (!response) {
    if (response.error().stage == platform::curl::Stage::before_head)
      return failed("MusicBrainz injoignable : " + response.error().text, response.error().kind);
    return failed("Réponse MusicBrainz illisible : " + response.error().text, response.error().kind);
  }
  // Must come before the parse, as a 503 arrives here without its body.
  if (response->status == 503)
    return failed("MusicBrainz est surchargé : réessayez dans un instant.", platform::curl::status_failure);
  // The body is parsed for other statuses too, because a refusal can carry its message in the
  // `error` member. When parsing fails, the status decides the tag: bad answer within 2xx, status
  // failure otherwise.
  const bool ok = response->status >= 200 && response->status <= 299;
  auto parsed = platform::json::parse(response->body, {});
  if (!parsed)
    return failed("Réponse MusicBrainz illisible : " + parsed.error(),
                  ok ? Failure::bad_answer : platform::curl::status_failure);
  if (ok) return std::move(*parsed);
  return failed("MusicBrainz : " + lenient::text(member(*parsed, "error")).value_or("erreur inconnue"),
                platform::curl::status_failure);
}

std::string lucene(std::string_view text, std::span<const std::string_view> fields) {
  std::string out;
  for (std::string_view word : platform::text::split_white_space(text)) {
    std::string escaped;
    // Lower-casing also turns a typed AND, OR or NOT into an ordinary word, since Lucene reads
    // those operators in capitals. The special characters are all ASCII, so going byte by byte
    // cannot hit part of a longer UTF-8 character.
    for (char c : platform::icu::to_lower(word)) {
      if (lucene_special.find(c) != std::string_view::npos) escaped += '\\';
      escaped += c;
    }
    // With fields "release" and "artist", "AC/DC Live" becomes (release:ac\/dc OR artist:ac\/dc)
    // AND (release:live OR artist:live). Text without words gives an empty query.
    if (!out.empty()) out += " AND ";
    out += '(';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out += " OR ";
      out += fields[i];
      out += ':';
      out += escaped;
    }
    out += ')';
  }
  return out;
}

std::string conjunctions(std::string_view name, std::string_view word) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t space = name.find(' ', start);
    // Two spaces in a row yield an empty word, which puts the second space back when the words are
    // joined.
    words.push_back(
        name.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    // The first and last words are kept even when they are conjunctions: "Simon & Garfunkel"
    // becomes "Simon and Garfunkel" for `word` "and", while "And One" stays.
    const bool inner = i > 0 && i + 1 < words.size();
    const std::string lower = inner ? platform::icu::to_lower(words[i]) : std::string();
    if (inner && (lower == "and" || lower == "et" || lower == "&" || lower == "+"))
      out += word;
    else
      out += words[i];
  }
  return out;
}

bool exact_artist(const Json& result, std::string_view name) {
  // Both sides get the same rewriting and normalising, so "&" and "et" between words compare equal
  // to "and".
  const std::string key = helper::string::normalize_name(conjunctions(name, "and"));
  const Json& artists = member(result, "artists");
  if (!artists.is_array()) return false;
  auto equal = [&](const Json& candidate) {
    auto text = lenient::text(candidate);
    return text && helper::string::normalize_name(conjunctions(*text, "and")) == key;
  };
  for (const Json& artist : artists) {
    if (equal(member(artist, "name")) || equal(member(artist, "sort-name"))) return true;
    const Json& aliases = member(artist, "aliases");
    if (!aliases.is_array()) continue;
    for (const Json& alias : aliases)
      if (equal(member(alias, "name")) || equal(member(alias, "sort-name"))) return true;
  }
  return false;
}

std::string credit(const Json& artist_credit) {
  std::string out;
  if (!artist_credit.is_array()) return out;
  for (const Json& element : artist_credit) {
    // "Queen" with join phrase " & " followed by "David Bowie" reads "Queen & David Bowie". The
    // phrases bring their own spacing, so none is added.
    out += lenient::text(member(element, "name")).value_or("");
    out += lenient::text(member(element, "joinphrase")).value_or("");
  }
  return out;
}

std::optional<std::string> top_genre(const Json& genres) {
  if (!genres.is_array() || genres.empty()) return std::nullopt;
  const Json* best = nullptr;
  std::uint64_t best_weight = 0;
  for (const Json& genre : genres) {
    const std::uint64_t weight = count_of(member(genre, "count"));
    // The null test takes the first genre even with a count of 0; `>=` lets a later equal one
    // replace it.
    if (best == nullptr || weight >= best_weight) {
      best = &genre;
      best_weight = weight;
    }
  }
  auto name = lenient::text(member(*best, "name"));
  if (!name || name->empty()) return std::nullopt;
  // next_code_point moves `pos` past the first character, so a multi-byte letter is upper-cased
  // whole and the rest is kept: "hip hop" gives "Hip hop".
  std::size_t pos = 0;
  platform::text::next_code_point(*name, pos);
  return platform::icu::to_upper(std::string_view(*name).substr(0, pos)) + name->substr(pos);
}

}  // namespace kal::core::metadata_source::musicbrainz
