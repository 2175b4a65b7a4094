#pragma once
// The pictures of composers: the file name of a fetched picture, the lookup
// of a known one and its record in composer_images.
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"

namespace kal::service::library::composer {

// "composer_" + the MD5 of the name's normalize_name key in lower-case
// hexadecimal + ".jpg": every spelling of one composer has the same file.
// Pure.
std::string photo_file(std::string_view name);

// What is known of the composer's picture: the artist portrait of the same
// key first, else the composer_images row of the key (the empty text when a
// search found nothing); nothing when neither exists or the read fails.
// Blocking; never fails.
std::optional<std::string> known_photo(platform::db::Executor ex, std::string_view name);

// Records the picture (stored as it is, the empty text included) under the
// name's key, replacing an earlier one. Blocking; the database error.
platform::db::DbResult<void> save_photo(platform::db::Executor ex, std::string_view name,
                                        std::string_view picture);

}  // namespace kal::service::library::composer
