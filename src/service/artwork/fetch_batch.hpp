#pragma once
// What the two batch picture fetches share: their pacing, their set-up and
// their answer.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "helper/event/emitter.hpp"
#include "helper/task/task_token.hpp"

namespace kal::service::artwork {

// The pauses between catalogue calls, in milliseconds.
struct Pacing {
  std::uint64_t after_item = 500;
  std::uint64_t after_quota = 5000;  // more, after an error text holding "Quota"
};

// Waits `ms` for the batch holding `token`, returning early on a cancel.
using BatchSleep = std::function<void(const helper::task::TaskToken& token, std::uint64_t ms)>;

// Told how long each step of one item took ("search", "download", "gate",
// "store", "update"); for measurements.
using StepTimer = std::function<void(std::string_view step, std::chrono::nanoseconds took)>;

struct BatchSetup {
  helper::event::Emitter emit;
  std::string deezer_base;            // the catalogue's base address
  std::filesystem::path folder;       // covers root (covers) or portraits folder (portraits)
  std::uint64_t timeout_seconds = 5;  // each whole request
  Pacing pacing;
  BatchSleep sleep;              // empty: TaskToken::sleep
  StepTimer timer;               // empty: not measured
  std::function<void()> listed;  // told once the items are read, before the first one
};

// The answer of both batches.
struct ImageFetchSummary {
  std::uint32_t found = 0;
  std::uint32_t errors = 0;
  bool cancelled = false;
  // Of the errors, those for which the catalogue could not be reached.
  std::uint32_t unreachable = 0;
};
void to_json(nlohmann::ordered_json& json, const ImageFetchSummary& summary);

namespace detail {

// The payload's compact JSON (keys in alphabetical order), bad UTF-8 replaced.
std::string event_text(const nlohmann::json& payload);

// Sets `cancelled` from the token and sends the complete event `name`
// {cancelled, errors, found, total, unreachable}.
void finish(const BatchSetup& setup, const helper::task::TaskToken& token, std::string_view name,
            ImageFetchSummary& summary, std::size_t total);

// Whether an error text carries the tag of a catalogue that could not be
// reached.
bool unreachable(std::string_view error);

// Waits through setup.sleep, or the token's own sleep.
void pause(const BatchSetup& setup, const helper::task::TaskToken& token, std::uint64_t ms);

// Runs `step`, telling `timer` how long it took.
template <class F>
auto timed(const StepTimer& timer, std::string_view name, F&& step) {
  if (!timer) return step();
  const auto start = std::chrono::steady_clock::now();
  auto result = step();
  timer(name, std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace detail

}  // namespace kal::service::artwork
