/*
 * Holds what both batches do alike: writing the summary as JSON, sending the closing event,
 * recognising an unreachable catalogue from an error's tag, and waiting between calls.
 */
#include "service/artwork/fetch_batch.hpp"

#include "platform/curl/failure.hpp"
#include "platform/json/json.hpp"

namespace kal::service::artwork {

// The ordered type keeps the keys as written here, while the event built in finish has them
// sorted.
void to_json(nlohmann::ordered_json& json, const ImageFetchSummary& summary) {
  json = nlohmann::ordered_json{{"found", summary.found},
                                {"errors", summary.errors},
                                {"cancelled", summary.cancelled},
                                {"unreachable", summary.unreachable}};
}

namespace detail {

// An indent of -1 keeps the text on one line. The default error handler would throw on bad UTF-8,
// which a title or name could hold.
std::string event_text(const nlohmann::json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void finish(const BatchSetup& setup, const helper::task::TaskToken& token, std::string_view name,
            ImageFetchSummary& summary, std::size_t total) {
  // Set before the payload is built, since the event and the caller's summary must agree.
  summary.cancelled = token.is_cancelled();
  helper::event::send_event(setup.emit, name,
                            event_text(nlohmann::json{{"cancelled", summary.cancelled},
                                                      {"errors", summary.errors},
                                                      {"found", summary.found},
                                                      {"total", total},
                                                      {"unreachable", summary.unreachable}}));
}

// A text without a tag counts as reachable.
bool unreachable(std::string_view error) {
  const auto tag = platform::curl::read_tag(error);
  return tag && tag->kind == platform::curl::Failure::unreachable;
}

void pause(const BatchSetup& setup, const helper::task::TaskToken& token, std::uint64_t ms) {
  if (setup.sleep)
    setup.sleep(token, ms);
  else
    token.sleep(ms);
}

}  // namespace detail

}  // namespace kal::service::artwork
