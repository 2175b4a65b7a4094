#pragma once
// A batch of files run through one per-file operation, a few at a time, with
// a "batch-progress" event per finished file in path order and a cancel flag
// read between waves. Blocking: run on the blocking pool.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "helper/event/emitter.hpp"
#include "platform/result.hpp"

namespace kal::core::batch {

struct BatchFailure {
  std::string path;  // as the command received it
  std::string error;
};

struct BatchProgress {
  std::string job_id;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t failed = 0;
  std::string current;
};

struct BatchReport {
  std::string job_id;
  std::uint64_t total = 0;
  std::uint64_t succeeded = 0;
  std::vector<BatchFailure> failures;  // in path order
  bool cancelled = false;
};

// The events' payloads, keys in their fixed order.
std::string progress_json(const BatchProgress& progress);
std::string report_json(const BatchReport& report);

// One file: success or its failure text. Runs on the blocking pool, several
// at once; must be safe to call concurrently.
using FileOperation = std::function<Result<void>(const std::string& path)>;

// Waves of `concurrency` files (below 1 acts as 1), each file one job on the
// blocking pool; the next wave starts when the whole wave is reported. A job
// that throws or is dropped fails its file with "tâche interrompue : {}".
// Sends "batch-progress" (a failed emit is ignored); "batch-done" is the
// caller's. Never fails.
BatchReport run(const helper::event::Emitter& emit, const std::string& job_id,
                const std::vector<std::string>& paths, const std::shared_ptr<std::atomic<bool>>& cancel,
                std::size_t concurrency, const FileOperation& operation);

}  // namespace kal::core::batch
