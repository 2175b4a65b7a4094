#pragma once
// What the import tests share: a sink recording the events sent, and real FLAC files tagged by mutagen with
// exact mtimes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "helper/event/emitter.hpp"
#include "support/audio_fixtures.hpp"
#include "support/mutagen.hpp"

namespace kal::test {

inline constexpr std::time_t base_time = 1714566896;

using Fields = std::vector<std::pair<std::string, std::string>>;

// Records every event the import sends, its payload parsed.
struct Sink {
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::function<void(const std::string&)> on_event;
  kal::helper::event::Emitter emitter() {
    return [this](std::string_view name, std::string payload) {
      {
        std::lock_guard lock(mutex);
        events.emplace_back(std::string(name), nlohmann::json::parse(payload));
      }
      if (on_event) on_event(std::string(name));
    };
  }
  // Event names with repeats collapsed.
  std::vector<std::string> sequence() {
    std::vector<std::string> out;
    for (const auto& [name, _] : events)
      if (out.empty() || out.back() != name) out.push_back(name);
    return out;
  }
  nlohmann::json last(const std::string& name) {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->first == name) return it->second;
    return nullptr;
  }
};

inline void set_mtime(const std::filesystem::path& file, std::time_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A FLAC file with these Vorbis fields (a padding comment makes sizes distinct) and this mtime.
inline std::filesystem::path make_track(const std::filesystem::path& file, const Fields& fields,
                                        std::time_t mtime = base_time, int pad = 0) {
  namespace fs = std::filesystem;
  static const fs::path base = [] {
    AudioFixture flac;
    flac.sox = true;
    flac.seconds = 0.2;
    return make_audio_fixture(flac);
  }();
  EXPECT_FALSE(base.empty());
  fs::create_directories(file.parent_path());
  fs::copy_file(base, file, fs::copy_options::overwrite_existing);
  nlohmann::json spec{{"fields", nlohmann::json::array()}, {"pictures", nlohmann::json::array()}};
  for (const auto& [k, v] : fields) spec["fields"].push_back({k, v});
  if (pad > 0) spec["fields"].push_back({"COMMENT", std::string(static_cast<std::size_t>(pad), 'x')});
  EXPECT_EQ(mutagen_tag("vorbis", file, spec.dump()), "");
  set_mtime(file, mtime);
  return file;
}

// A track `title` by Lune on the album Marées, with a comment of `pad` characters, at base_time.
inline std::filesystem::path make_track(const std::filesystem::path& file, const std::string& title, int pad) {
  return make_track(file,
                    {{"TITLE", title},
                     {"ARTIST", "Lune"},
                     {"ALBUM", "Marées"},
                     {"COMMENT", std::string(static_cast<std::size_t>(pad), 'x')}});
}

}  // namespace kal::test
