#pragma once
// The copy of the database made before its schema is upgraded.
#include <cstdint>
#include <string_view>

#include "platform/db/pool.hpp"

namespace kal::state {

// When the file's highest applied migration V is older than `newest_version`,
// copies the database (VACUUM INTO) to "<file>.avant-V.bak" beside it: the
// copy is written under a temporary name, synced and renamed into place, and
// only then are the earlier "<file>.avant-<digits>.bak" copies (and temporaries
// of an interrupted copy) deleted.
// Nothing happens for a new file (no migration table), an up-to-date or newer
// one, or an address without a file path. Never fails: a failed copy is
// logged and the earlier copies stay. Blocking.
void backup_before_migration(platform::db::Pool& pool, std::string_view database_url,
                             std::int64_t newest_version);

}  // namespace kal::state
