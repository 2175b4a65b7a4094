#pragma once
// The store of media-server accounts (media_servers), the libraries bound to
// them, and the purges of their rows from the tables that carry track paths.
// Stateless; blocking; a database error is the database layer's, unchanged.
// No operation checks which profile owns an account.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entity/server/server_view.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "platform/result.hpp"

namespace kal::core::remote {
class Backend;
struct Stored;
}  // namespace kal::core::remote

namespace kal::platform::db {
class Transaction;
}

namespace kal::repository::server {

// What an add writes of an account, credentials aside.
struct AccountRow {
  std::int64_t profil_id = 0;
  std::string name;
  std::string url;
  std::string username;
  std::string kind;
  std::optional<std::string> server_type;
  std::optional<std::string> server_version;
  bool open_subsonic = false;
  std::string extensions;
  std::optional<std::string> device_id;
};

struct ServerRepository {
  // The columns of a ServerView, in its field order.
  static constexpr std::string_view columns =
      "id, kind, name, url, username, enabled, server_type, server_version, open_subsonic, extensions, "
      "transcode_format, transcode_bitrate, pin_playlists, device_id, last_sync_at, created_at";

  // The profile's accounts, enabled or not, by name without regard to case, then id.
  static platform::db::DbResult<std::vector<entity::server::ServerView>> find_by_profile(
      platform::db::Executor ex, std::int64_t profil_id);
  // The account of that id; none when there is no such row.
  static platform::db::DbResult<std::optional<entity::server::ServerView>> find_one(platform::db::Executor ex,
                                                                                    std::int64_t id);
  // The account's kind, address, user name and credentials, read from the
  // keyring or from the columns as its row's `credentials` says; none when
  // there is no such row. The one read of the credentials. A secret read from
  // the keyring is kept in memory, process-wide, until the account's
  // credentials are stored again or cleared. Blocking: a keyring call takes
  // up to platform::secret::call_limit. Errors: the database error's message;
  // for a row kept in the keyring, `keyring_unavailable` when no Secret
  // Service answers or the item is locked, "identifiants du serveur
  // manquants" when it holds no secret of the account. No error holds a secret.
  static Result<std::optional<entity::server::ServerAccess>> access(platform::db::Pool& pool, std::int64_t id);
  // Writes the account's credentials. When a Secret Service answers, the
  // token, salt and API key go to the keyring (kind "media-server", the id as
  // reference), their columns become NULL and `credentials` 'keyring'; when
  // none answers, they go to the columns with 'database', the first such
  // fallback of the process logged. Credentials with none of the three go to
  // the columns. The user id is not a secret: always its column. Drops the
  // account's cached secret. Blocking (keyring calls). Errors: the database
  // error's text; `keyring_refused` when the keyring answers but does not
  // store (locked), nothing written then. A missing id changes nothing (a
  // secret stored for it is taken back).
  static Result<void> store_credentials(platform::db::Pool& pool, std::int64_t id,
                                        const core::remote::Stored& stored);
  // Clears the account's secret from the keyring (nothing to do when no
  // Secret Service answers) and drops its cached copy. Blocking. The error is
  // the keyring's English text, fit for a log.
  static Result<void> clear_credentials(std::int64_t id);
  // Drops every cached secret: the next read of each account asks the keyring.
  static void forget_cached_credentials();
  // The account's client, rebuilt without a request: "serveur inconnu" when
  // there is no such row, the errors of `access`, or the restore's
  // "identifiants du serveur manquants".
  static Result<core::remote::Backend> server(platform::db::Pool& pool, std::int64_t id);
  // The owning profile; none when there is no such row.
  static platform::db::DbResult<std::optional<std::int64_t>> profile_of(platform::db::Executor ex,
                                                                        std::int64_t id);
  // The owning profile and the user name; a missing row is the row-not-found error.
  static platform::db::DbResult<std::pair<std::int64_t, std::string>> profile_and_username(
      platform::db::Executor ex, std::int64_t id);
  // The libraries mirroring the account's folders, by position, then id.
  static platform::db::DbResult<std::vector<entity::server::ServerLibrary>> libraries(
      platform::db::Executor ex, std::int64_t id);

  // For each path in order, deletes its rows from queue_tracks, track_liked,
  // offline_tracks and library_cache, one statement each, with no enclosing
  // transaction: the first failure stops and is returned, the deletions made
  // so far stay. An empty list deletes nothing. Files stay on disk.
  static platform::db::DbResult<void> purge_paths(platform::db::Executor ex,
                                                  std::span<const std::string> paths);

  // Inserts the account, or updates the one of the same (profil_id, url,
  // username): its kind, device id and server information replaced and
  // enabled again; its name and settings kept. The credential columns are
  // not written. Answers the account id.
  static platform::db::DbResult<std::int64_t> upsert(platform::db::Executor ex, const AccountRow& row);
  // The profile's library names in kal_lower form.
  static platform::db::DbResult<std::vector<std::string>> library_names_lower(platform::db::Executor ex,
                                                                              std::int64_t profil_id);
  // Binds a library to the account's remote folder.
  static platform::db::DbResult<void> bind_library(platform::db::Executor ex, std::int64_t library_id,
                                                   std::int64_t server_id, std::string_view folder_id);

  // Each a single statement; a missing id changes nothing.
  static platform::db::DbResult<void> set_device_id(platform::db::Executor ex, std::int64_t id,
                                                    std::string_view device_id);
  static platform::db::DbResult<void> set_url(platform::db::Executor ex, std::int64_t id, std::string_view url);
  static platform::db::DbResult<void> set_enabled(platform::db::Executor ex, std::int64_t id, bool enabled);
  static platform::db::DbResult<void> rename(platform::db::Executor ex, std::int64_t id,
                                             std::string_view name);
  static platform::db::DbResult<void> set_transcode(platform::db::Executor ex, std::int64_t id,
                                                    const std::optional<std::string>& format,
                                                    std::optional<std::int64_t> bitrate);
  // The account's flag and the pinned flag of its playlists, in one write
  // transaction on one pooled connection: both or neither.
  static platform::db::DbResult<void> set_pin_playlists(platform::db::Pool& pool, std::int64_t id, bool pin);

  // An account whose libraries hold more files than this has them deleted
  // (with their cache rows) this many to a write transaction before its own.
  static constexpr std::int64_t removal_batch = 250;

  // Deletes the account and everything kept of it, in one write transaction
  // on one pooled connection: its libraries (the playlists attached to them
  // detached first), its liked tracks, recent files and playlists, the rows
  // under its path prefix, then its row. All or nothing for an account of up
  // to removal_batch files; a larger one first loses its liked tracks, then
  // its files and their cache rows batch by batch (a kill or a refusal
  // leaves the account with the rest, removed by the next call). Files stay
  // on disk.
  static platform::db::DbResult<void> delete_(platform::db::Pool& pool, std::int64_t id);
  // Deletes the rows of queue_tracks, offline_tracks and library_cache whose
  // path starts with `prefix`, on the caller's transaction.
  static platform::db::DbResult<void> purge_prefix(platform::db::Transaction& tx, std::string_view prefix);
};

inline constexpr std::string_view keyring_unavailable = "trousseau indisponible : identifiants du serveur illisibles";
inline constexpr std::string_view keyring_refused =
    "trousseau indisponible : identifiants du serveur non enregistrés";

// "remote://{id}/": the start of every track path of the account.
std::string path_prefix(std::int64_t id);

}  // namespace kal::repository::server
