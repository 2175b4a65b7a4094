#pragma once
// Moves the image files of the older flat layout (album covers directly in
// the covers folder or its "full" folder, portraits directly in "artists")
// into the kind folders' "full" folders, and rewrites the stored paths that
// point at them. The library import runs it before it saves each folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::artwork {

// Sends one event to the page (the shell's emit): name and JSON payload.
using EventSink = std::function<void(std::string_view name, std::string_view payload_json)>;

// `kind` "covers" or "artists" (anything else answers 0 at once). Answers the
// number of files moved. Each file gets its new name as a hard link first;
// the rows are rewritten in one transaction; the old names are removed only
// after the commit, and on a rollback the new names made are removed, so no
// row ever points at a missing file. A present file of the new name is kept.
// Sends "migration-progress" per moved file. Errors: the folder creation's
// text, "Erreur transaction: {}", "Erreur DB library_albums pour {}: {}",
// "Erreur DB library_cache pour {}: {}", "Erreur DB artists pour {}: {}",
// "Erreur commit {}: {}". Blocking; on the caller's thread.
Result<std::uint32_t> migrate_old_thumbnails(std::string_view kind, const std::filesystem::path& covers,
                                             platform::db::Pool& pool, const EventSink& emit);

}  // namespace kal::service::artwork
