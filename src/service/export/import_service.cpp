/*
 * Reads an export file back and merges it into the database. read_text and read_bundle turn a path
 * into a checked bundle, and apply then runs one Apply object over it inside a single transaction.
 * Playlist references are looked up in an index of the library, by path first and by tags second.
 * A dry run goes through the same matching and counting but skips the writes, so its report
 * previews a real import.
 */
#include "service/export/import_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/remote/remote.hpp"
#include "entity/profil/profil.hpp"
#include "helper/files/read_bounded.hpp"
#include "helper/profil/avatar_helper.hpp"
#include "platform/db/query.hpp"
#include "platform/db/transaction.hpp"
#include "platform/icu/lower.hpp"
#include "platform/json/read.hpp"
#include "platform/json/text.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_cache_repository.hpp"
#include "repository/library/library_track_repository.hpp"
#include "repository/playlist/playlist_repository.hpp"
#include "repository/settings/settings_repository.hpp"

namespace kal::service::export_::import_service {
namespace {

namespace db = platform::db;

// Limits the paths listed, not the count: 20 missing tracks give tracks_missing 20 and 8 samples.
constexpr std::size_t max_missing_samples = 8;

// The identity of this installation's media server, and the keys that would
// open this machine to the network or describe it rather than its user, or
// would send its scrobbling credentials elsewhere.
constexpr std::array<std::string_view, 14> skipped_settings = {
    "dlna_uuid",
    "dlna_enabled",
    "dlna_port",
    "network_players",
    "airplay",
    "amp_remote",
    "amp_remote_device",
    "network_player_id",
    "network_player_location",
    "gpu_boot_failed",
    "remote_albums_regrouped",
    "lastfm_api_base",
    "lastfm_auth_base",
    "listenbrainz_api_base",
};

constexpr std::string_view find_profil_sql = "SELECT id FROM profil WHERE name = ?";
// RETURNING gives the new id in the same statement, for the playlists and liked tracks that
// follow.
constexpr std::string_view insert_profil_sql =
    "INSERT INTO profil (name, color, avatar, bio, role) VALUES (?, ?, ?, ?, ?) RETURNING id";
constexpr std::string_view find_playlist_sql = "SELECT id FROM playlists WHERE profil_id = ? AND name = ?";
constexpr std::string_view clear_items_sql = "DELETE FROM playlist_items WHERE playlist_id = ?";
constexpr std::string_view set_flags_sql =
    "UPDATE playlists SET is_smart = ?, rules = ?, is_mix = ?, pinned = ? WHERE id = ?";
// OR IGNORE leaves out a row that would break a uniqueness constraint instead of failing the whole
// import.
constexpr std::string_view insert_item_sql =
    "INSERT OR IGNORE INTO playlist_items (playlist_id, library_track_id, sort_index) VALUES (?, ?, ?)";
constexpr std::string_view insert_liked_sql =
    "INSERT OR IGNORE INTO track_liked (profil_id, path, library_cache_id, source_id) VALUES (?, ?, ?, ?)";

// Absent and blank text both give an empty part, and " ABBA " gives "abba", so case and outer
// spaces do not prevent a match.
std::string key_part(const std::optional<std::string>& text) {
  if (!text) return {};
  return platform::icu::to_lower(platform::text::trim(*text));
}

// A profile of the file as it would be stored: a role outside the three as
// "user", an avatar that is not one of this program's files as none.
struct ProfilValues {
  std::string role;
  std::optional<std::string> avatar;
};

// File work (the avatar check), so done before the transaction opens.
std::vector<ProfilValues> profil_values(const ExportBundle& bundle) {
  // Holds one entry per profile in the bundle's order, because Apply::run pairs `values[i]` with
  // `bundle.profils[i]`.
  std::vector<ProfilValues> out;
  out.reserve(bundle.profils.size());
  for (const ExportProfil& p : bundle.profils) {
    ProfilValues& v = out.emplace_back();
    v.role = entity::profil::role_from_text(p.role) ? p.role : std::string("user");
    if (p.avatar && helper::profil::avatar_helper::is_ours(*p.avatar)) v.avatar = p.avatar;
  }
  return out;
}

// One pass over a bundle, on the executor of a transaction that the caller opens and ends. It
// writes its counts straight into the caller's report as it goes, so after an error that report is
// partial.
class Apply {
 public:
  Apply(db::Executor ex, const ImportOptions& options, bool dry_run, ImportReport& report)
      : ex_(ex), options_(options), dry_run_(dry_run), report_(report) {}

  db::DbResult<void> run(const ExportBundle& bundle, const std::vector<ProfilValues>& values) {
    // Comes first, since every playlist is matched against it, and reads through the same executor
    // as the writes.
    auto index = build_index(ex_);
    if (!index) return db::fail(std::move(index.error()));
    index_ = std::move(*index);
    if (options_.settings)
      if (auto done = settings(bundle); !done) return done;
    for (std::size_t i = 0; i < bundle.profils.size(); ++i)
      if (auto done = profil(bundle.profils[i], values[i]); !done) return done;
    return {};
  }

 private:
  db::DbResult<void> settings(const ExportBundle& bundle) {
    for (const auto& [key, value] : bundle.settings) {
      if (is_skipped_setting(key)) {
        ++report_.settings_skipped;
        continue;
      }
      // Just the write depends on the dry run; the count below is the same in both modes.
      if (!dry_run_)
        if (auto done = repository::settings::SettingsRepository::set(ex_, key, value); !done) return done;
      ++report_.settings;
    }
    return {};
  }

  // The id of the profile of that exact name, created when none has it; none
  // in a dry run for a profile that would be created.
  db::DbResult<std::optional<std::int64_t>> resolve_profile(const ExportProfil& p, const ProfilValues& v) {
    auto found = db::Query(find_profil_sql).bind(p.name).fetch_optional<std::int64_t>(ex_);
    // Returns both a query error and an id that was found. A profile that already exists keeps its
    // stored colour, avatar, bio and role; the file's values serve for a new one.
    if (!found || *found) return found;
    ++report_.profils_created;
    if (dry_run_) return std::optional<std::int64_t>();
    auto made = db::Query(insert_profil_sql)
                    .bind(p.name)
                    .bind(p.color)
                    .bind(v.avatar)
                    .bind(p.bio)
                    .bind(v.role)
                    .fetch_one<std::int64_t>(ex_);
    if (!made) return db::fail(std::move(made.error()));
    return std::optional<std::int64_t>(*made);
  }

  db::DbResult<void> profil(const ExportProfil& p, const ProfilValues& v) {
    auto id = resolve_profile(p, v);
    if (!id) return db::fail(std::move(id.error()));
    if (options_.playlists)
      for (const BundlePlaylist& playlist : p.playlists)
        if (auto done = this->playlist(*id, playlist); !done) return done;
    if (options_.liked)
      for (const ExportTrackRef& ref : p.liked)
        if (auto done = liked(*id, ref); !done) return done;
    return {};
  }

  // Decides between skip, replace and create, then matches the references and, outside a dry run,
  // writes the result. Playlists are recognised by exact name within the profile.
  db::DbResult<void> playlist(std::optional<std::int64_t> profil_id, const BundlePlaylist& entry) {
    const ExportPlaylist& p = entry.playlist;
    std::optional<std::int64_t> existing;
    // Without an id the profile itself would be new, so no playlist of it can exist yet and this
    // one counts as created.
    if (profil_id) {
      auto found =
          db::Query(find_playlist_sql).bind(*profil_id).bind(p.name).fetch_optional<std::int64_t>(ex_);
      if (!found) return db::fail(std::move(found.error()));
      existing = *found;
    }
    // Returns before the matching, so the references of a skipped playlist appear in none of the
    // track counters.
    if (existing && !options_.replace_existing) {
      ++report_.playlists_skipped;
      return {};
    }
    // The list is shared by all playlists of the run; without the clear, the tracks of the
    // previous one would be written into this one too.
    matched_.clear();
    for (const ExportTrackRef& ref : entry.tracks) match(ref);
    ++(existing ? report_.playlists_replaced : report_.playlists_created);
    if (dry_run_) return {};
    // The id is present here: resolve_profile answers none in a dry run alone, and that case has
    // just returned.
    return write_playlist(*profil_id, existing, p);
  }

  // Looks up one playlist reference and counts it under exactly one of three outcomes. A path hit
  // wins even when the tags would lead to another track.
  void match(const ExportTrackRef& ref) {
    if (auto it = index_.by_path.find(path_key(ref.path)); it != index_.by_path.end()) {
      ++report_.tracks_matched_by_path;
      // Keeps a pointer to the id inside the index, not a copy; write_playlist reads it later.
      matched_.push_back(&it->second);
      return;
    }
    if (auto key = tags_key(ref.title, ref.artist, ref.album)) {
      if (auto it = index_.by_tags.find(*key); it != index_.by_tags.end()) {
        ++report_.tracks_matched_by_tags;
        matched_.push_back(&it->second);
        return;
      }
    }
    // A missing reference leaves no gap: of A, a missing one and C, the playlist gets A at
    // sort_index 0 and C at 1.
    ++report_.tracks_missing;
    if (report_.missing_samples.size() < max_missing_samples) report_.missing_samples.push_back(ref.path);
  }

  db::DbResult<void> write_playlist(std::int64_t profil_id, std::optional<std::int64_t> existing,
                                    const ExportPlaylist& p) {
    std::int64_t id = 0;
    if (existing) {
      // A replaced playlist keeps its row and id, and also its stored description, colour, icon
      // and position. Its items are cleared here, and the flags and rules are overwritten below.
      id = *existing;
      if (auto done = db::Query(clear_items_sql).bind(id).run(ex_); !done) return done;
    } else {
      repository::playlist::PlaylistCreate create;
      create.profil_id = profil_id;
      create.name = p.name;
      create.description = p.description;
      create.color = p.color;
      create.icon = p.icon;
      create.position = p.position;
      auto made = repository::playlist::PlaylistRepository::insert_playlist(ex_, create);
      if (!made) return db::fail(std::move(made.error()));
      id = made->id;
    }
    // Runs for new and replaced playlists alike, since the creation above passes no rules or
    // flags. `is_smart` is derived from the presence of rules: with rules it is 1, without them 0
    // and the rules column is set to null.
    auto flags = db::Query(set_flags_sql)
                     .bind(std::int64_t{p.rules ? 1 : 0})
                     .bind(p.rules)
                     .bind(std::int64_t{p.is_mix ? 1 : 0})
                     .bind(std::int64_t{p.pinned ? 1 : 0})
                     .bind(id)
                     .run(ex_);
    if (!flags) return flags;
    for (std::size_t i = 0; i < matched_.size(); ++i) {
      auto done = db::Query(insert_item_sql)
                      .bind(id)
                      .bind(std::string_view(*matched_[i]))
                      .bind(static_cast<std::int64_t>(i))
                      .run(ex_);
      if (!done) return done;
    }
    // Must stay after the inserts, so that the figures are worked out from the final items.
    return repository::playlist::PlaylistRepository::recalculate_stats(ex_, id);
  }

  db::DbResult<void> liked(std::optional<std::int64_t> profil_id, const ExportTrackRef& ref) {
    // Counts the references handled, not the rows added: a track that was already liked is counted
    // as well.
    ++report_.liked;
    if (dry_run_) return {};
    // Liked tracks bypass the index. The path is stored exactly as the file has it, and the
    // matched and missing counters do not move.
    auto cache_id = repository::library::LibraryCacheRepository::get_library_cache_id_by_path(ex_, ref.path);
    if (!cache_id) return db::fail(std::move(cache_id.error()));
    return db::Query(insert_liked_sql)
        .bind(*profil_id)
        .bind(ref.path)
        .bind(*cache_id)
        .bind(core::remote::source_of(ref.path))
        .run(ex_);
  }

  db::Executor ex_;
  // Held by reference, like the report below, so both must outlive this object.
  const ImportOptions& options_;
  bool dry_run_;
  ImportReport& report_;
  // Filled once at the start of run and left unchanged after that, because `matched_` points into
  // it.
  Index index_;
  std::vector<const std::string*> matched_;  // track ids held by the index
};

}  // namespace

Result<std::string> read_text(const std::string& path) {
  // The size limit applies while reading, before the text is copied or checked.
  auto bytes = helper::files::read_file_bounded(path, max_file_bytes);
  if (!bytes) return fail(fmt::format("Lecture de {} : {}", path, bytes.error()));
  std::string text(bytes->begin(), bytes->end());
  if (!platform::text::is_valid_utf8(text))
    return fail(fmt::format("Lecture de {} : stream did not contain valid UTF-8", path));
  return text;
}

// Checks from the outside in: JSON syntax, then the shape of the records, then format and version.
// A file of another kind that lacks the expected members is therefore reported as unreadable, not
// as a wrong format.
Result<ExportBundle> read_bundle(std::string_view text) {
  auto json = platform::json::parse(text);
  if (!json) return fail("Fichier illisible : " + json.error());
  auto bundle = platform::json::read<ExportBundle>(*json);
  if (!bundle) return fail("Fichier illisible : " + bundle.error());
  if (bundle->format != bundle_format)
    return fail(fmt::format("Ce fichier n'est pas un export Kalvestra (nature « {} »).", bundle->format));
  // Refuses higher versions alone: with bundle_version 1, a file of version 2 fails while 1 and 0
  // pass.
  if (bundle->version > bundle_version)
    return fail(
        fmt::format("Fichier écrit par une version plus récente (format {} contre {}). Mets l'application à "
                    "jour avant de "
                    "l'importer.",
                    bundle->version, bundle_version));
  return bundle;
}

// Compares the whole key, so a key that merely begins like a listed one is imported.
bool is_skipped_setting(std::string_view key) noexcept {
  return std::find(skipped_settings.begin(), skipped_settings.end(), key) != skipped_settings.end();
}

// Makes paths comparable across separators and case: "D:\Music\Song.flac" becomes
// "d:/music/song.flac". The index and the lookup must both use this function, or equal paths would
// no longer meet. The result is a key for comparison, not a path to open.
std::string path_key(std::string_view path) {
  std::string slashes(path);
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  return platform::icu::to_lower(slashes);
}

std::optional<std::string> tags_key(const std::optional<std::string>& title,
                                    const std::optional<std::string>& artist,
                                    const std::optional<std::string>& album) {
  if (!title) return std::nullopt;
  std::string key = key_part(title);
  // A blank title gives no key, as artist and album alone would match any track of the album.
  // Missing artist or album is accepted and leaves its part empty.
  if (key.empty()) return std::nullopt;
  // The separator keeps the parts apart: without it, title "ab" with artist "c" would give the
  // same key as title "a" with artist "bc".
  key += '\x1f';
  key += key_part(artist);
  key += '\x1f';
  key += key_part(album);
  return key;
}

db::DbResult<Index> build_index(db::Executor ex) {
  auto refs = repository::library::LibraryTrackRepository::find_all_refs(ex);
  if (!refs) return db::fail(std::move(refs.error()));
  Index index;
  index.by_path.reserve(refs->size());
  index.by_tags.reserve(refs->size());
  for (auto& ref : *refs) {
    // The tags entry must come first because it copies the id, which the path entry then moves
    // away. On duplicates the two maps differ: try_emplace keeps the first track with the same
    // tags, insert_or_assign the last one with the same path key.
    if (auto key = tags_key(ref.title, ref.artist, ref.album))
      index.by_tags.try_emplace(std::move(*key), ref.id);
    index.by_path.insert_or_assign(path_key(ref.path), std::move(ref.id));
  }
  return index;
}

db::DbResult<ImportReport> apply(db::Pool& pool, const ExportBundle& bundle, const ImportOptions& options,
                                 bool dry_run) {
  const auto values = profil_values(bundle);
  ImportReport report;
  report.app_version = bundle.app_version;
  report.exported_at = bundle.exported_at;
  if (dry_run) {
    // The preview reads inside one transaction so that its lookups share a single view of the
    // database; it has nothing to commit and ends in a rollback.
    auto tx = db::Transaction::begin_read(pool);
    if (!tx) return db::fail(std::move(tx.error()));
    if (auto done = Apply(*tx, options, true, report).run(bundle, values); !done)
      return db::fail(std::move(done.error()));
    if (auto done = tx->rollback(); !done) return db::fail(std::move(done.error()));
    return report;
  }
  auto done = db::with_write_transaction(
      pool, [&](db::Transaction& tx) { return Apply(tx, options, false, report).run(bundle, values); });
  // The partly filled report is dropped on failure; the caller gets the error alone.
  if (!done) return db::fail(std::move(done.error()));
  return report;
}

}  // namespace kal::service::export_::import_service
