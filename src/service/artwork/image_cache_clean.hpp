#pragma once
// The image cache cleaning: stored pictures no row refers to are deleted,
// oversized full-size pictures still in use are rewritten smaller. Only
// files older than an hour are touched; links are neither followed nor
// deleted. Blocking.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/db/executor.hpp"
#include "platform/result.hpp"

namespace kal::service::artwork {

struct BilanNettoyage {
  std::uint32_t supprimes = 0;  // files deleted
  std::uint32_t alleges = 0;    // files rewritten smaller
  std::uint64_t liberes = 0;    // bytes freed
};
void to_json(nlohmann::ordered_json& json, const BilanNettoyage& bilan);

inline constexpr std::string_view nothing_referenced_text =
    "Aucune image référencée : nettoyage annulé par prudence";

// The reference key of a stored value: its last path component ("\" read
// as "/"), lossy UTF-8, in Unicode lower case; none without one.
std::optional<std::string> reference_key(std::string_view value);

// The nine folders of `covers` cleaned against the keys, the cut-off being
// `now` minus an hour. Never fails: a file that cannot be read, deleted or
// rewritten is left as it was.
BilanNettoyage clean_folders(const std::filesystem::path& covers, const std::unordered_set<std::string>& keys,
                             std::chrono::system_clock::time_point now);

// The references read from the database, then clean_folders. Errors: "DB
// error: {}", nothing_referenced_text (nothing touched).
Result<BilanNettoyage> clean_image_cache(platform::db::Executor ex, const std::filesystem::path& covers);

}  // namespace kal::service::artwork
