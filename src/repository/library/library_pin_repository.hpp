#pragma once
// Statements on the table library_pins: the albums and artists pinned to a
// library's sidebar. Stateless; blocking; one statement per operation on a
// connection of the executor (the pool), no transaction. Errors are the
// database layer's unless told otherwise.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mapper/library/library_pin_view.hpp"
#include "platform/db/error.hpp"
#include "platform/db/executor.hpp"
#include "platform/result.hpp"

namespace kal::repository::library {

struct LibraryPinRepository {
  template <class T>
  using DbResult = platform::db::DbResult<T>;

  // The library's pins in sidebar order (position, creation, id); pins whose
  // album or artist is gone are skipped. An artist pin's cover is the
  // artist's picture, else the thumbnail of any of its tracks there.
  static DbResult<std::vector<mapper::library::LibraryPinView>> find_by_library_id(platform::db::Executor ex,
                                                                                  std::int64_t library_id);
  // Whether the album belongs to the library.
  // Error: "Failed to check album: " + database error.
  static Result<bool> album_in_library(platform::db::Executor ex, std::string_view album_id,
                                       std::int64_t library_id);
  // Whether the artist has a link row in the library.
  // Error: "Failed to check artist: " + database error.
  static Result<bool> artist_in_library(platform::db::Executor ex, std::string_view artist_id,
                                        std::int64_t library_id);
  // Pins at the end of the library's list (largest position + 1, 0 for the
  // first); an existing pin is left as it is, without error.
  static DbResult<void> pin_album(platform::db::Executor ex, std::int64_t library_id, std::string_view album_id);
  static DbResult<void> pin_artist(platform::db::Executor ex, std::int64_t library_id, std::string_view artist_id);
  // Deletes the pin if there is one.
  static DbResult<void> unpin_album(platform::db::Executor ex, std::int64_t library_id, std::string_view album_id);
  static DbResult<void> unpin_artist(platform::db::Executor ex, std::int64_t library_id,
                                     std::string_view artist_id);
};

}  // namespace kal::repository::library
