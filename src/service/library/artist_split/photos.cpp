/*
 * Loads the portrait rows into a hash map, moving their strings out of the result; when two rows
 * share a key, the later one wins.
 */
#include "service/library/artist_split/photos.hpp"

#include "repository/library/artist_split_repository.hpp"

namespace kal::service::library::artist_split {

std::unordered_map<std::string, std::string> photos(platform::db::Executor ex) {
  std::unordered_map<std::string, std::string> out;
  auto rows = repository::library::ArtistSplitRepository::photos(ex);
  if (!rows) return out;
  for (auto& [key, picture] : *rows) out.insert_or_assign(std::move(key), std::move(picture));
  return out;
}

}  // namespace kal::service::library::artist_split
