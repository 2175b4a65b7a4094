/*
 * Adds argument checks, a common error wording and debug logging on top of the platform's secret
 * calls. The three keyed functions run check first, then the platform call, and turn its error
 * into the text that failed builds. clear_all has no key to check or log, so it builds the same
 * wording itself. No state is kept between calls.
 */
#include "service/credentials/credentials.hpp"

#include "platform/log/log.hpp"
#include "platform/secret/secret.hpp"

namespace kal::service::credentials {
namespace secret = platform::secret;
namespace {

// Starts the text of a keyring failure but not that of check, so the two can be told apart.
constexpr std::string_view unavailable = "keyring unavailable: ";

Result<void> check(std::string_view kind, std::string_view reference) {
  if (kind.empty() || reference.empty()) return fail("credentials need a kind and a reference");
  return {};
}

// The error a caller sees; the debug log names kind and reference only.
std::string failed(std::string_view action, std::string_view kind, std::string_view reference,
                   const std::string& reason) {
  log::debug("credentials: {} of {} {}: {}{}", action, kind, reference, unavailable, reason);
  return std::string(unavailable) + reason;
}

}  // namespace

Result<void> store(std::string_view kind, std::string_view reference, std::string_view secret_text) {
  if (auto ok = check(kind, reference); !ok) return ok;
  auto stored = secret::store(kind, reference, secret::label_of(kind, reference), secret_text);
  if (!stored) return fail(failed("store", kind, reference, stored.error()));
  return {};
}

Result<std::optional<std::string>> lookup(std::string_view kind, std::string_view reference) {
  if (auto ok = check(kind, reference); !ok) return fail(ok.error());
  auto found = secret::lookup(kind, reference);
  if (!found) return fail(failed("lookup", kind, reference, found.error()));
  // Absence arrives here as a success holding nullopt; just a failed call takes the branch above.
  return found;
}

Result<void> clear(std::string_view kind, std::string_view reference) {
  if (auto ok = check(kind, reference); !ok) return ok;
  auto cleared = secret::clear(kind, reference);
  if (!cleared) return fail(failed("clear", kind, reference, cleared.error()));
  return {};
}

Result<std::size_t> clear_all() {
  auto cleared = secret::clear_all();
  if (!cleared) {
    log::debug("credentials: clear of every secret: {}{}", unavailable, cleared.error());
    return fail(std::string(unavailable) + cleared.error());
  }
  return cleared;
}

// The reason of a failed ping is dropped, not logged.
bool available() { return secret::ping().has_value(); }

}  // namespace kal::service::credentials
