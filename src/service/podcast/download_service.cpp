/*
 * Moves episode files in and out of the episodes folder and keeps the database's record of them in
 * step. A library request goes from download_episode through admit to download_turn, which starts
 * or joins a transfer and waits for it, so a slot stays taken while bytes arrive. start_download
 * bypasses that queue, and its completion records the file and then sends the event. Deletions go
 * through remove_episode_file before the record is cleared. The queue and the events slot are
 * process-wide, each behind its own mutex.
 */
#include "service/podcast/download_service.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <system_error>

#include "core/podcast/download.hpp"
#include "helper/files/fd.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/asset_scope.hpp"
#include "platform/text/utf8.hpp"
#include "repository/podcast/podcast_repository.hpp"

namespace kal::service::podcast {

namespace fs = std::filesystem;
namespace dl = core::podcast::download;
using repository::podcast::PodcastRepository;

std::atomic<bool> ENABLED{false};

namespace {

constexpr std::string_view downloaded_event = "podcast-downloaded";
constexpr std::string_view unknown_text = "épisode inconnu";

struct AppSlot {
  std::mutex mutex;
  helper::event::Emitter emit;
};
// The slot is allocated once and never destroyed, so a download completing on another thread while
// the process exits still finds a live mutex.
AppSlot& app_slot() {
  static AppSlot* slot = new AppSlot();
  return *slot;
}

// The library's downloads: at most max_library_downloads at once, the rest
// in arrival order.
struct Queue {
  // Guards both fields below. Jobs wait only while every slot is taken: admit queues only at the
  // limit, and a slot is given up only when nothing waits.
  std::mutex mutex;
  std::size_t running = 0;
  std::deque<std::function<void()>> waiting;
};
Queue& queue() {
  static Queue* q = new Queue();
  return *q;
}

// Runs a job that already owns a slot; the caller must have counted it in `running`. When the job
// ends, its slot passes to the oldest waiting job without touching the count. With four running
// and a fifth waiting, the first to finish starts the fifth and `running` stays 4; with none
// waiting it drops to 3.
void run_queued(std::function<void()> job) {
  platform::runtime::spawn_blocking([job = std::move(job)]() mutable {
    job();
    // Frees what the job captured, including its hold on the database pool, before the next one is
    // arranged.
    job = nullptr;
    Queue& q = queue();
    std::function<void()> next;
    {
      std::lock_guard lock(q.mutex);
      if (q.waiting.empty()) {
        --q.running;
        return;
      }
      next = std::move(q.waiting.front());
      q.waiting.pop_front();
    }
    // Posted as a new task once the lock is released, so a long queue neither nests calls nor
    // holds the mutex while spawning.
    run_queued(std::move(next));
  });
}

void admit(std::function<void()> job) {
  Queue& q = queue();
  {
    std::lock_guard lock(q.mutex);
    // The test and the increment share one lock, so two callers cannot both take the last slot.
    if (q.running >= max_library_downloads) {
      q.waiting.push_back(std::move(job));
      return;
    }
    ++q.running;
  }
  run_queued(std::move(job));
}

// lstat does not follow links, so a dangling symbolic link counts as present. Any failure, such as
// a denied folder, counts as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// Follows links and accepts only regular files: a folder or a missing file gives none, which
// callers turn into 0.
std::optional<std::uint64_t> file_size(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// Canonical form of the episodes folder, created on demand. An empty path means no root could be
// resolved, and both callers then refuse to work; the containment checks need the canonical form
// to compare against.
fs::path episodes_root() {
  const fs::path dir = dl::episodes_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  auto roots = platform::shell::canonical_roots(std::span(&dir, 1));
  return roots.empty() ? fs::path() : roots.front();
}

// A file at the readable path that nothing recorded (its completion failed
// to store it) is recorded; a running download records its own.
void record_found(platform::db::Pool& pool, const entity::podcast::EpisodeView& episode) {
  // A download registered for this path is left alone because its completion stores the path
  // itself.
  if (episode.file_path || dl::get(episode.path)) return;
  (void)PodcastRepository::set_file(pool, episode.id, episode.path);
}

// Folds three outcomes into two: a database error keeps its text, a missing row becomes the
// unknown-episode error, and a found row is moved out.
Result<entity::podcast::EpisodeView> read_episode(platform::db::Pool& pool, std::int64_t id) {
  auto episode = PodcastRepository::episode(pool, id);
  if (!episode) return fail(episode.error().text());
  if (!*episode) return fail(std::string(unknown_text));
  return std::move(**episode);
}

// The queued turn of one episode: the checks again, then the transfer,
// waited for so that it holds its place.
void download_turn(const std::shared_ptr<platform::db::Pool>& pool, std::int64_t id) {
  // The job carries only the id, so the row is read afresh: while it waited, the episode may have
  // gone or its file may have arrived. Errors end the turn quietly, since the caller of
  // download_episode has already had its answer.
  auto episode = read_episode(*pool, id);
  if (!episode || episode->path.empty()) return;
  if (exists(episode->path)) {
    record_found(*pool, *episode);
    return;
  }
  // Playback may have started this transfer in the meantime; it is then joined rather than started
  // twice. Either way the wait below asks for the largest possible byte count with a limit of 365
  // days, so that the slot is held for the transfer and not just its start.
  std::shared_ptr<dl::Download> download = dl::get(episode->path);
  if (!download) {
    auto started = start_download(*pool, episode->path, id);
    if (!started) return;
    download = std::move(*started);
  }
  (void)download->wait_for(std::numeric_limits<std::uint64_t>::max(), std::chrono::hours(24 * 365));
}

}  // namespace

void set_app(helper::event::Emitter emit) {
  AppSlot& slot = app_slot();
  std::lock_guard lock(slot.mutex);
  // The first non-empty emitter stays. An empty one leaves the slot open for a later call.
  if (!slot.emit) slot.emit = std::move(emit);
}

void notify(std::string_view name, std::int64_t episode_id) {
  helper::event::Emitter emit;
  {
    AppSlot& slot = app_slot();
    std::lock_guard lock(slot.mutex);
    // The emitter is copied under the lock and called after it is released, so a handler that
    // calls back into notify or set_app cannot deadlock.
    emit = slot.emit;
  }
  if (emit) helper::event::send_event(emit, name, std::to_string(episode_id));
}

fs::path covers_dir() { return helper::library::covers_dir() / "podcasts"; }

Result<std::shared_ptr<dl::Download>> start_download(platform::db::Pool& pool, const std::string& target,
                                                     std::int64_t episode_id) {
  // Looked up first, so joining a running download needs neither the database nor the folder
  // check.
  if (auto running = dl::get(target)) return running;
  auto playable = PodcastRepository::playable(pool, episode_id);
  if (!playable) return fail(playable.error().text());
  if (!*playable) return fail(std::string(unknown_text));
  const fs::path root = episodes_root();
  // The target comes from the caller, so it must resolve inside the episodes folder before
  // anything is written there.
  if (root.empty() || !platform::shell::contained_target(target, std::span(&root, 1)))
    return fail("chemin de téléchargement refusé");
  std::optional<double> duration;
  if ((*playable)->duration) duration = static_cast<double>(*(*playable)->duration);
  // The completion may run long after this call returns, so it shares ownership of the pool. The
  // pool must therefore be held by a shared_ptr: shared_from_this throws otherwise.
  auto keep = pool.shared_from_this();
  return dl::start((*playable)->audio_url, fs::path(target), duration,
                   [keep, episode_id](Result<fs::path> outcome) {
                     // The path is stored before the event goes out, so a listener that reads the
                     // database on the event sees the file. The event is sent after a failure too,
                     // with nothing recorded.
                     if (outcome)
                       (void)PodcastRepository::set_file(*keep, episode_id,
                                                         platform::text::to_utf8_lossy(outcome->string()));
                     notify(downloaded_event, episode_id);
                   });
}

Result<void> download_episode(platform::db::Pool& pool, std::int64_t episode_id) {
  if (!ENABLED.load()) return fail(std::string(disabled_text));
  auto episode = read_episode(pool, episode_id);
  if (!episode) return fail(std::move(episode.error()));
  if (episode->path.empty()) {
    // An episode without a path gets one through its show, since assign_paths works on the podcast
    // id. The view in hand is a copy from before that, hence the second read; a path still empty
    // is reported as an unknown episode.
    if (auto assigned = PodcastRepository::assign_paths(pool, episode->podcast_id); !assigned)
      return fail(assigned.error().text());
    episode = read_episode(pool, episode_id);
    if (!episode) return fail(std::move(episode.error()));
    if (episode->path.empty()) return fail(std::string(unknown_text));
  }
  if (exists(episode->path)) {
    record_found(pool, *episode);
    return {};
  }
  // A transfer already running counts as success and takes no place in the queue.
  if (dl::get(episode->path)) return {};
  admit([keep = pool.shared_from_this(), episode_id] { download_turn(keep, episode_id); });
  return {};
}

Result<bool> remove_episode_file(const std::string& path) {
  struct stat st {};
  // The entry itself is examined, not a link's target. A missing file or a missing folder on the
  // way is "nothing there", not an error.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return fail(helper::files::errno_text(errno));
  }
  const fs::path root = episodes_root();
  const auto canonical =
      root.empty() ? std::nullopt : platform::shell::contained_existing(path, std::span(&root, 1));
  // The canonical path has links and ".." resolved, so a stored path that leads out of the folder
  // is refused, as is the root itself.
  if (!canonical || *canonical == root) return fail("hors du dossier des podcasts");
  std::error_code ec;
  if (!fs::is_regular_file(*canonical, ec)) return fail("hors du dossier des podcasts");
  if (::unlink(canonical->c_str()) != 0) {
    // The file may vanish between the first check and the unlink; that is still "nothing there".
    if (errno == ENOENT) return false;
    return fail(helper::files::errno_text(errno));
  }
  const fs::path folder = canonical->parent_path();
  // rmdir fails on a folder that still has entries, so other episodes keep it, and the failure is
  // ignored. For root/show/a.mp3 the folder root/show is tried; for root/a.mp3 the folder is the
  // root itself, whose parent is not the root, so it stays.
  if (folder.parent_path() == root) ::rmdir(folder.c_str());
  return true;
}

Result<std::optional<std::uint64_t>> delete_download(platform::db::Pool& pool, std::int64_t episode_id) {
  auto episode = read_episode(pool, episode_id);
  if (!episode) return fail(std::move(episode.error()));
  if (!episode->file_path) return std::optional<std::uint64_t>();
  const std::string& file = *episode->file_path;
  if (dl::get(file)) return std::optional<std::uint64_t>();
  // Measured before the removal, as the size cannot be read afterwards.
  const std::uint64_t bytes = file_size(file).value_or(0);
  // The file goes first and the record second, so a failed removal keeps the record and can be
  // tried again. A file already missing is no error: the record is cleared and 0 bytes are
  // reported.
  if (auto removed = remove_episode_file(file); !removed) return fail("fichier non supprimé : " + removed.error());
  if (auto r = PodcastRepository::set_file(pool, episode_id, std::nullopt); !r) return fail(r.error().text());
  return std::optional<std::uint64_t>(bytes);
}

Result<std::pair<std::uint64_t, std::uint64_t>> delete_downloads(platform::db::Pool& pool, std::int64_t profil_id,
                                                                 std::optional<std::int64_t> podcast_id,
                                                                 bool played_only) {
  auto list = PodcastRepository::downloads(pool, profil_id, podcast_id);
  if (!list) return fail(list.error().text());
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  for (const auto& item : *list) {
    if (played_only && !item.played) continue;
    auto freed = delete_download(pool, item.id);
    // One episode's failure or running download does not stop the rest; it is just left out of
    // both totals. A record whose file was already missing counts as one file and 0 bytes.
    if (!freed || !*freed) continue;
    ++files;
    bytes += **freed;
  }
  return std::pair(files, bytes);
}

Result<std::vector<entity::podcast::DownloadView>> downloads(platform::db::Pool& pool, std::int64_t profil_id) {
  auto list = PodcastRepository::downloads(pool, profil_id, std::nullopt);
  if (!list) return fail(list.error().text());
  // Sizes are read from disk on each call, so they follow the files as they are now.
  for (auto& item : *list) item.size = file_size(item.file_path).value_or(0);
  return std::move(*list);
}

}  // namespace kal::service::podcast
