#pragma once
// Turns an album found with another owner into a compilation of "Various
// Artists". Blocking; on the caller's connection or transaction.
#include <cstdint>
#include <string_view>

#include "platform/db/executor.hpp"
#include "platform/result.hpp"
#include "repository/library/library_album_repository.hpp"

namespace kal::service::library::import {

// The album unchanged when `from_album_artist`, when `owner_id` owns it or
// when it is a "compilation" already; otherwise owned by "Various Artists"
// with type "compilation" (dropping the start-up index idx_la_compat_0_2_4
// once when it refuses the change). A refused change is logged and answers
// the album unchanged. Error: "Artiste « Various Artists » : {}".
Result<entity::library::LibraryAlbum> switch_to_compilation(entity::library::LibraryAlbum album,
                                                            platform::db::Executor ex,
                                                            std::string_view owner_id,
                                                            std::int64_t library_id, bool from_album_artist);

}  // namespace kal::service::library::import
