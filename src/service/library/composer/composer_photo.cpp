/*
 * Finds and records composer pictures under the normalize_name key of the name, so a picture saved
 * under one spelling is found under any other with that key.
 */
#include "service/library/composer/composer_photo.hpp"

#include "helper/library/image_digest.hpp"
#include "helper/string/normalize.hpp"
#include "repository/library/composer_repository.hpp"
#include "service/library/artist_split/photos.hpp"

namespace kal::service::library::composer {

using repository::library::ComposerRepository;

std::string photo_file(std::string_view name) {
  return "composer_" + helper::library::md5_hex(helper::string::normalize_name(name)) + ".jpg";
}

std::optional<std::string> known_photo(platform::db::Executor ex, std::string_view name) {
  const std::string key = helper::string::normalize_name(name);
  auto portraits = artist_split::photos(ex);
  // An artist portrait wins even over a row that save_photo wrote for the same key;
  // composer_images is read only when no portrait has the key.
  if (auto hit = portraits.find(key); hit != portraits.end()) return std::move(hit->second);
  auto stored = ComposerRepository::image(ex, key);
  if (!stored) return std::nullopt;
  return std::move(*stored);
}

platform::db::DbResult<void> save_photo(platform::db::Executor ex, std::string_view name,
                                        std::string_view picture) {
  return ComposerRepository::save_image(ex, helper::string::normalize_name(name), picture);
}

}  // namespace kal::service::library::composer
