/*
 * Runs the operation over the paths in consecutive waves and gathers the outcomes into one report,
 * with two serializers for the payloads. Each wave is started as a whole, then its futures are
 * collected in path order, so events and failures follow the paths even when a later file finishes
 * first. No state outlives a call; the cancel flag is the one thing shared with the outside.
 */
#include "core/batch/runner.hpp"

#include <algorithm>
#include <exception>
#include <future>

#include "platform/json/json.hpp"
#include "platform/runtime/runtime.hpp"

namespace kal::core::batch {
using platform::json::Json;

std::string progress_json(const BatchProgress& progress) {
  Json json = Json::object();
  json["job_id"] = progress.job_id;
  json["done"] = progress.done;
  json["total"] = progress.total;
  json["failed"] = progress.failed;
  json["current"] = progress.current;
  // File names may hold bytes that are not UTF-8; the replace handler substitutes them where the
  // default one would throw.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string report_json(const BatchReport& report) {
  Json json = Json::object();
  json["job_id"] = report.job_id;
  json["total"] = report.total;
  json["succeeded"] = report.succeeded;
  Json failures = Json::array();
  for (const auto& failure : report.failures) {
    Json item = Json::object();
    item["path"] = failure.path;
    item["error"] = failure.error;
    failures.push_back(std::move(item));
  }
  json["failures"] = std::move(failures);
  json["cancelled"] = report.cancelled;
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

BatchReport run(const helper::event::Emitter& emit, const std::string& job_id,
                const std::vector<std::string>& paths, const std::shared_ptr<std::atomic<bool>>& cancel,
                std::size_t concurrency, const FileOperation& operation) {
  BatchReport report;
  report.job_id = job_id;
  report.total = paths.size();
  const std::size_t width = std::max<std::size_t>(concurrency, 1);
  std::size_t start = 0;
  while (start < paths.size()) {
    // With 5 paths and a width of 2, a cancel during the second wave still reports files 3 and 4,
    // and file 5 never starts. total keeps counting it. A cancel during the last wave leaves
    // cancelled false.
    if (cancel && cancel->load()) {
      report.cancelled = true;
      break;
    }
    const std::size_t end = std::min(start + width, paths.size());
    std::vector<std::future<Result<void>>> wave;
    wave.reserve(end - start);
    // Each job owns its path but only refers to operation, which must stay alive until the loop
    // below has collected the wave.
    for (std::size_t i = start; i < end; ++i)
      wave.push_back(
          platform::runtime::run_blocking([&operation, path = paths[i]] { return operation(path); }));
    for (std::size_t i = start; i < end; ++i) {
      Result<void> outcome;
      try {
        outcome = wave[i - start].get();
      } catch (const std::exception& e) {
        outcome = fail(std::string("tâche interrompue : ") + e.what());
      } catch (...) {
        outcome = fail("tâche interrompue : exception inconnue");
      }
      if (outcome)
        ++report.succeeded;
      else
        report.failures.push_back({paths[i], std::move(outcome.error())});
      helper::event::send_event(
          emit, "batch-progress",
          progress_json({job_id, i + 1, report.total, report.failures.size(), paths[i]}));
    }
    start = end;
  }
  return report;
}

}  // namespace kal::core::batch
