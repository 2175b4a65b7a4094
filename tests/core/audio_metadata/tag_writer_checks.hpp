/*
 * Gives the tests ways to copy a generated audio file, build a tag edit, and read the result back
 * through programs and parsers other than the writer. A test derives from the fixture, copies a
 * file into `dir_`, applies an edit and compares what the readers return. The external tools run
 * in the folder they are given, under a 60 second limit. A reader that fails marks the test as
 * failed and still returns a value, so the caller's later checks run too.
 */
#pragma once
// What the tag writer tests share: a fixture with private data and work
// folders, fixture copies, and the independent readers (ffmpeg's decoder,
// mutagen, ffprobe, TagLib through the analyser).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "core/audio_analyser/audio_analyser.hpp"
#include "core/audio_metadata/injector/injector.hpp"
#include "support/audio_fixtures.hpp"
#include "support/dsd_writer.hpp"
#include "support/mutagen.hpp"
#include "support/process.hpp"

namespace kal::test::tag_writer {
namespace fs = std::filesystem;
namespace inj = kal::core::audio_metadata::injector;
using nlohmann::json;

inline const std::string kal_tag = std::string(KAL_BINARY_DIR) + "/tests/kal_tag";

class TagWriter : public ::testing::Test {
 protected:
  // The last argument replaces any inherited value, so the data folder is this test's own for code
  // running in the test process. Child processes get their environment separately.
  void SetUp() override { ::setenv("XDG_DATA_HOME", (data_.path()).c_str(), 1); }
  TempDir data_;
  TempDir dir_;
};

// Tests change the copy, not the generated file. Overwriting lets a loop reuse one name for
// several cases.
inline fs::path copy_of(const AudioFixture& fixture, const fs::path& to) {
  std::string error;
  const fs::path made = make_audio_fixture(fixture, &error);
  EXPECT_FALSE(made.empty()) << error;
  fs::copy_file(made, to, fs::copy_options::overwrite_existing);
  return to;
}

// A tool's result, failing the test when it does not end well.
inline ProcessResult tool(const std::vector<std::string>& argv, const fs::path& dir) {
  auto r = run_process(argv, isolated_env(dir), std::chrono::seconds(60));
  EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  return r;
}

// Maps the audio streams alone, so an embedded picture that changes cannot alter the digest of the
// decoded sound.
inline std::string audio_md5(const fs::path& file) {
  return tool({"/usr/bin/ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a", "-f", "md5", "-"},
              file.parent_path())
      .out;
}

// ffmpeg's decoder complaints about the whole file ("" when clean).
inline std::string decode_errors(const fs::path& file) {
  return tool({"/usr/bin/ffmpeg", "-v", "error", "-i", file.string(), "-f", "null", "-"}, file.parent_path())
      .err;
}

// mutagen's text of one tag ("TIT2", "©nam", "TITLE") or TXXX description, or "".
inline std::string mutagen_text(const json& read, const std::string& key) {
  // Each entry is a pair of key and list of texts; the first matching key wins and its first text
  // is returned.
  for (const auto& tag : read["tags"])
    if (tag[0] == key) return tag[1][0].get<std::string>();
  return {};
}

inline json mutagen(const fs::path& file) {
  const std::string text = mutagen_read(file);
  EXPECT_FALSE(text.empty()) << file;
  return text.empty() ? json::object() : json::parse(text);
}

inline std::string ffprobe_title(const fs::path& file) {
  const std::string text = ffprobe_json(file);
  if (text.empty()) return {};
  const json probe = json::parse(text);
  const auto& tags = probe["format"].value("tags", json::object());
  // Containers differ in the case of this key, so the lower-case name is tried first, then the
  // upper-case one, then an empty text.
  return tags.value("title", tags.value("TITLE", std::string()));
}

inline kal::entity::audio::AudioFile analyse(const fs::path& file) {
  // A failed analysis yields a default record, so later comparisons report mismatches instead of
  // reading a missing value.
  auto record = kal::core::audio_analyser::AudioAnalyser::analyse_inner(file, false, false);
  EXPECT_TRUE(record.has_value()) << (record ? "" : record.error());
  return record ? *record : kal::entity::audio::AudioFile{};
}

// `from` must not exceed the size; 0 gives a full copy.
inline ByteVector tail(const ByteVector& bytes, std::uint64_t from) {
  return ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

inline inj::TagEdit title_edit(std::string title) {
  inj::TagEdit edit;
  edit.title = inj::Set<std::string>{std::move(title)};
  return edit;
}

inline inj::ImageSlot prepared(const ByteVector& bytes, std::string mime, std::uint8_t type,
                               std::uint32_t width = 0, std::uint32_t height = 0) {
  return inj::ImageSlot{"", inj::PreparedSource{bytes, std::move(mime), width, height}, type};
}

}  // namespace kal::test::tag_writer
