#pragma once
// The chapters of an episode as the player asks for them: the stored list,
// else the episode's chapters file, else its audio file's ID3 tag; a list
// found is stored so that neither is consulted again. Blocking.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/podcast/chapters.hpp"
#include "platform/db/pool.hpp"

namespace kal::service::podcast {

// The whole exchange of a chapters file, and the most bytes of its body.
inline constexpr std::chrono::milliseconds chapters_file_time{15'000};
inline constexpr std::size_t chapters_body_cap = 4u << 20;

// The chapters file at `url`: none when it is unreachable, answers a status
// outside 200 to 299, takes longer than `limit`, or its body is unreadable,
// over the cap or no chapters file; else the file's tidied list, possibly
// empty.
std::optional<std::vector<core::podcast::Chapter>> json_chapters(
    const std::string& url, std::chrono::milliseconds limit = chapters_file_time);

// The episode's chapters, `path` being its readable path. A chapters file
// that gave no list leaves an empty ID3 answer unstored, so a later call asks
// again. Every failure gives an empty list; database errors on the store are
// dropped.
std::vector<core::podcast::Chapter> chapters(platform::db::Pool& pool, std::int64_t episode_id,
                                             const std::string& path,
                                             std::chrono::milliseconds limit = chapters_file_time);

}  // namespace kal::service::podcast
