#pragma once
// The indexes (mostly of library_tracks) that a first import drops before
// it writes and builds again from their stored definitions once it has
// written (library_deferred_indexes). Stateless; blocking; each call takes the write
// lock itself, so it must not run inside an open transaction.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"

namespace kal::repository::library {

struct DeferredIndexRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // Whether the tracks' own indexes may be left out for an import of
  // `files` files into `library_id`: the library holds no track yet and the
  // whole table fewer tracks than the import brings.
  static DbResult<bool> worth_deferring(platform::db::Pool& pool, std::int64_t library_id, std::uint64_t files);

  // In one transaction: the definition of each index of library_tracks but
  // the unique ones and those the import and every page join on (library,
  // cache entry, artist, album), and of the links', cache entries' and
  // files' indexes keyed by a track, a title or a path or read by no
  // statement (entry artist and album texts, file hash), is stored and the
  // index dropped. The names are marked absent for the INDEXED BY hints
  // before the drop.
  // Returns the names dropped.
  static DbResult<std::vector<std::string>> defer_track_indexes(platform::db::Pool& pool);

  // Builds every stored index again, one transaction each (the index, then
  // its row deleted), in the order they were stored; an index present
  // already is not built twice. Returns how many were stored.
  static DbResult<std::size_t> restore_deferred_indexes(platform::db::Pool& pool);
};

}  // namespace kal::repository::library
