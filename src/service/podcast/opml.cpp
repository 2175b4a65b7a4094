/*
 * Imports the shows of an OPML list into a profile and writes a profile's shows back out as one.
 * The import first sets aside feeds already followed, then subscribes to the rest in batches of
 * parallel tasks. Each task owns a Report that pushes exactly one outcome into the batch's
 * Completions, and the importing thread takes as many outcomes as it started tasks. That
 * one-to-one count is what keeps the import from waiting forever.
 */
#include "service/podcast/opml.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "core/podcast/fetch.hpp"
#include "core/podcast/opml.hpp"
#include "helper/files/atomic_write.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "repository/podcast/podcast_repository.hpp"
#include "service/podcast/download_service.hpp"
#include "service/podcast/subscription.hpp"

namespace kal::service::podcast {

using repository::podcast::PodcastRepository;

void to_json(nlohmann::ordered_json& json, const ImportSummary& s) {
  // ordered_json keeps insertion order, so the keys are written as added, existing, failed.
  json = nlohmann::ordered_json::object();
  json["added"] = s.added;
  json["existing"] = s.existing;
  json["failed"] = s.failed;
}

namespace {

// One subscription's end: its outcome, or none when the task ended abnormally.
using Outcome = std::optional<std::pair<Result<std::int64_t>, std::string>>;

// The outcomes of a batch in the order the tasks finish.
class Completions {
 public:
  // The lock is released before the notify, so the woken thread does not at once block on it.
  void push(Outcome outcome) {
    {
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(outcome));
    }
    ready_.notify_one();
  }
  Outcome take() {
    std::unique_lock lock(mutex_);
    // The predicate covers an outcome pushed before the wait began as well as spurious wake-ups.
    ready_.wait(lock, [&] { return !done_.empty(); });
    Outcome next = std::move(done_.front());
    done_.pop_front();
    return next;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Outcome> done_;
};

// Reports its task's end exactly once: abnormal unless an outcome was sent,
// also when the pool drops the task without running it.
class Report {
 public:
  explicit Report(std::shared_ptr<Completions> queue) : queue_(std::move(queue)) {}
  // A copy would report a second time from its own destructor, so tasks share one Report through a
  // shared_ptr.
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  ~Report() {
    // Runs when the last holder lets go: after the task has returned or thrown, or when its
    // closure is destroyed unrun.
    if (!sent_) queue_->push(std::nullopt);
  }
  void send(Outcome outcome) {
    // Set before the push so that the destructor adds no second outcome.
    sent_ = true;
    queue_->push(std::move(outcome));
  }

 private:
  std::shared_ptr<Completions> queue_;
  bool sent_ = false;
};

}  // namespace

Result<ImportSummary> import_opml(std::shared_ptr<platform::db::Pool> pool, std::int64_t profil_id,
                                  std::string_view text) {
  if (!ENABLED.load()) return fail(std::string(disabled_text));
  ImportSummary summary;
  std::vector<std::string> pending;
  for (auto& outline : core::podcast::opml::scan(text)) {
    // The lookup needs the normalised address, but the outline's own text is what gets queued. An
    // address that cannot be normalised, or a lookup that fails, also goes to the pending list, so
    // the outline is still counted in the end.
    if (auto address = core::podcast::fetch::normalize_url(outline.url)) {
      auto known = PodcastRepository::find_id_by_url(*pool, profil_id, *address);
      if (known && *known) {
        ++summary.existing;
        continue;
      }
    }
    pending.push_back(std::move(outline.url));
  }
  for (std::size_t first = 0; first < pending.size(); first += import_batch) {
    // The last batch may be short: 10 pending feeds run as 4, 4 and 2.
    const std::size_t count = std::min(import_batch, pending.size() - first);
    auto queue = std::make_shared<Completions>();
    for (std::size_t i = first; i < first + count; ++i) {
      // This local hold ends with each iteration, leaving the task as the last owner, so the
      // task's end is what triggers the destructor. The Report also keeps the queue alive for a
      // late push.
      auto report = std::make_shared<Report>(queue);
      platform::runtime::spawn_blocking([report, pool, url = pending[i], profil_id] {
        try {
          report->send(import_feed_task(pool, url, profil_id));
        } catch (...) {
          // The report's end counts it as failed.
        }
      });
    }
    // Exactly one take for each task started. The next batch begins only once all of this one has
    // reported, which bounds the number of subscriptions running.
    for (std::size_t n = 0; n < count; ++n) {
      Outcome outcome = queue->take();
      if (!outcome) {
        ++summary.failed;
      } else if (outcome->first) {
        ++summary.added;
      } else {
        log::warn("[podcasts] OPML : {} ignoré : {}", outcome->second, outcome->first.error());
        ++summary.failed;
      }
    }
  }
  return summary;
}

Result<std::uint64_t> export_opml(platform::db::Pool& pool, std::int64_t profil_id,
                                  const std::filesystem::path& path) {
  auto items = PodcastRepository::opml_items(pool, profil_id);
  if (!items) return fail(items.error().text());
  const std::string document = core::podcast::opml::document(*items);
  // An empty path or one ending in a slash names no file; it is refused here with the system's "no
  // such file" text, in the same form as a failed write.
  if (path.empty() || !path.has_filename())
    return fail(fmt::format("fichier non écrit : {}",
                            std::make_error_code(std::errc::no_such_file_or_directory).message()));
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
  if (auto written = helper::files::write_file_atomic(path, bytes, helper::files::Existing::replace);
      !written)
    return fail(fmt::format("fichier non écrit : {}", written.error().message));
  // The count of shows written, not of bytes.
  return items->size();
}

}  // namespace kal::service::podcast
