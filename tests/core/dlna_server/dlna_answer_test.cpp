// The server's answers over a fixed library, byte for byte: every Browse
// of its tree (envelope, DIDL-Lite and HTTP head) and the heads of a track's
// whole, ranged, conditional and HEAD streams, asked on one keep-alive
// connection. Ids and folders that vary between runs are written as names
// before the comparison with didl_answers.txt.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/dlna_server/content_directory/object_id.hpp"
#include "core/dlna_server/library/sqlite_provider.hpp"
#include "core/dlna_server/server.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/shell/asset_scope.hpp"
#include "repository/library/track_seed.hpp"
#include "support/process.hpp"
#include "support/raw_http.hpp"

namespace kal::test {
namespace {

namespace fs = std::filesystem;
namespace dlna = core::dlna_server;

// Sent as the Host header of each request here. It is not the address connected to, which is
// loopback on whatever port the server got, so an answer that repeats the header has the same
// bytes on every run.
constexpr std::string_view host = "192.0.2.7:8200";

// The id goes into the XML as it is, without escaping, so callers must pass ids free of markup
// characters. Content-Length counts the bytes of the finished body; on a connection that stays
// open it tells where this request ends and the next begins.
std::string browse_request(std::string_view object_id, std::string_view flag, unsigned start, unsigned count) {
  const std::string body = fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Browse "
      "xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><ObjectID>{}</ObjectID><BrowseFlag>{}</"
      "BrowseFlag><Filter>*</Filter><StartingIndex>{}</StartingIndex><RequestedCount>{}</RequestedCount>"
      "<SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>",
      object_id, flag, start, count);
  return fmt::format(
      "POST /control/ContentDirectory HTTP/1.1\r\nHost: {}\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
      "SOAPAction: \"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\"\r\nContent-Length: {}\r\n\r\n{}",
      host, body.size(), body);
}

// extra holds whole header lines, each with its own CRLF. The last CRLF of the format closes the
// head, so an empty extra still gives a complete request.
std::string get_request(std::string_view method, std::string_view target, std::string_view extra = "") {
  return fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n{}\r\n", method, target, host, extra);
}

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not replaced again. from must not be empty: it would match at every position and the loop would
// not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class DlnaAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    music_ = dir_.path() / "music";
    const fs::path album_dir = music_ / "Nina" / "1971 - Jazz";
    fs::create_directories(album_dir);
    fs::create_directories(music_ / "Nina" / "Live");
    fs::create_directories(music_ / "Other");
    const std::string roots[] = {music_.string()};
    // The roots are kept outside the fixture, which is why TearDown() puts an empty list back.
    platform::shell::set_library_roots(roots);

    pool_ = open_program_database(dir_.path() / "kalvestra.db");
    TrackSeeder seed(*pool_);
    lib_ = seed.library("Maison");
    nina_ = name(seed.artist("Nina & \"Co\""), "ARTIST-NINA");
    const std::string& nina = nina_;
    const std::string solo = name(seed.artist("Solo"), "ARTIST-SOLO");
    // Only the entry added to names_ matters here; the returned id is not needed.
    name(seed.link_artist(lib_, nina), "LINK-NINA");
    name(seed.link_artist(lib_, solo), "LINK-SOLO");
    const fs::path cover = album_dir / "cover.jpg";
    std::ofstream(cover, std::ios::binary) << "jpeg bytes";
    jazz_ = name(seed.album(lib_, nina, "Jazz <live>", cover.string(), album_dir.string()), "ALBUM-JAZZ");
    const std::string& jazz = jazz_;
    const std::string plain =
        name(seed.album(lib_, solo, "Plain", std::nullopt, (music_ / "Other").string()), "ALBUM-PLAIN");
    run(fmt::format("UPDATE library_albums SET year = 1971 WHERE id = '{}'", jazz));

    struct File {
      fs::path path;
      std::string title;
      std::optional<std::int32_t> number;
      std::string album;
      std::string artist;
      std::optional<std::string> thumbnail;
    };
    // The two tracks of the second album are seeded in reverse, number 2 before number 1, and one
    // track of the first has no number, so a listing in insertion order differs from one in track
    // order.
    const File files[] = {
        {album_dir / "01 - One.flac", "One & only", 1, jazz, nina, cover.string()},
        {album_dir / "02 - Two.flac", "Two", 2, jazz, nina, std::nullopt},
        {album_dir / "zeta.mp3", "Zeta", std::nullopt, jazz, nina, std::nullopt},
        {music_ / "Other" / "b.m4a", "B side", 2, plain, solo, std::nullopt},
        {music_ / "Other" / "a.wav", "A side", 1, plain, solo, std::nullopt},
    };
    int n = 0;
    for (const File& f : files) {
      // n is raised here first, so every later use in the loop counts from 1. The sizes differ per
      // file: the first holds 15 + 10 + 100 = 125 bytes, which the ranges asked for in the test
      // rely on.
      std::ofstream(f.path, std::ios::binary) << "audio bytes of " << f.title << std::string(100 * ++n, 'x');
      // The second track lasts 3815.4 seconds, so one duration runs past an hour. The bitrate is
      // 320 for tracks 1, 3 and 5 and 0 for 2 and 4, which covers both a known and a zero value.
      const auto track = seed.track(lib_, {.title = f.title,
                                           .artist_id = f.artist,
                                           .album_id = f.album,
                                           .track_number = f.number,
                                           .duration = 215.4 + 3600 * (n == 2),
                                           .bitrate = 320 * (n % 2),
                                           .sample_rate = 44100,
                                           .path = f.path.string(),
                                           .thumbnail_path = f.thumbnail});
      track_ids_.push_back(name(track.id, fmt::format("TRACK-{}", n)));
    }
    std::ofstream(album_dir / "stray.flac") << "not in the library";
    run(fmt::format("INSERT INTO library_dirs (library_id, path, name) VALUES ({}, '{}', 'stored name')", lib_,
                    music_.string()));
    // Fixed times, so the validators of a stream are the same on every run.
    for (const auto& entry : fs::recursive_directory_iterator(music_)) {
      // 1,600,000,000 is Sun, 13 Sep 2020 12:26:40 GMT, the date the test sends in
      // If-Modified-Since; change both together. This must follow the last file written under
      // music_, since creating a file also moves its folder's time.
      const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
      ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    for (const auto& entry : fs::recursive_directory_iterator(music_))
      if (entry.is_directory()) folders_.push_back(entry.path());
    // The recursive walk yields what is below music_ but not music_ itself.
    folders_.push_back(music_);

    // Port 0 lets the system choose a free port; the test reads it from port() once start() has
    // succeeded.
    server_ = std::make_unique<dlna::DlnaServer>(
        dlna::DlnaConfig{"Salon", "0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e", 0, "127.0.0.1"},
        std::make_shared<dlna::SqliteLibraryProvider>(pool_));
    auto started = server_->start();
    ASSERT_TRUE(started) << started.error().display();
  }
  // The server goes first because its provider shares the pool, which must stay open while
  // requests can still be answered.
  void TearDown() override {
    server_.reset();
    platform::shell::set_library_roots(std::span<const std::string>());
    pool_->close();
  }

  // A failed statement fails the test but returns only from this method, so the caller's next
  // lines still run.
  void run(const std::string& sql) {
    auto r = platform::db::Query(sql).execute(*pool_);
    ASSERT_TRUE(r) << sql;
  }

  // Records the pair for stable() and hands back the same reference it was given. When the id is a
  // temporary, the caller has to copy the result in the same statement, as SetUp() does.
  const std::string& name(const std::string& id, std::string shown) {
    names_.emplace_back(id, std::move(shown));
    return id;
  }

  // The answer with the run's ids, folders and their encoded forms named.
  std::string stable(std::string text) const {
    std::vector<std::pair<std::string, std::string>> swaps = names_;
    for (const auto& f : folders_) {
      // The folder music/Nina becomes MUSIC/Nina, and music_ itself becomes plain MUSIC.
      const std::string shown = "MUSIC" + f.string().substr(music_.string().size());
      swaps.emplace_back(dlna::encode_path(f.string()), "ENC(" + shown + ")");
      swaps.emplace_back(dlna::encode_path(f.string() + "/"), "ENC(" + shown + "/)");
    }
    swaps.emplace_back(music_.string(), "MUSIC");
    // Longest first: the path or encoding of a parent folder can be the beginning of a longer one,
    // and replacing it first would leave an unnamed tail behind. Equal lengths keep the order in
    // which they were added.
    std::ranges::stable_sort(swaps, [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [from, to] : swaps) text = replace_all(std::move(text), from, to);
    return text;
  }

  std::string folder_id(const fs::path& path) const {
    return fmt::format("0/lib/{}/folders/{}", lib_, dlna::encode_path(path.string()));
  }

  TempDir dir_;
  fs::path music_;
  std::shared_ptr<platform::db::Pool> pool_;
  std::int64_t lib_ = 0;
  std::string nina_, jazz_;
  std::vector<std::string> track_ids_;
  std::vector<std::pair<std::string, std::string>> names_;
  std::vector<fs::path> folders_;
  std::unique_ptr<dlna::DlnaServer> server_;
};

TEST_F(DlnaAnswerTest, AnswersOfAFixedLibraryAreTheSameBytes) {
  const std::string l = std::to_string(lib_);
  const std::string jazz = fmt::format("0/lib/{}/albums/{}", l, jazz_);
  struct Ask {
    std::string label, request;
    // Set for a HEAD request, whose answer may announce a length but carries no body, so the
    // reader must not wait for one.
    bool head = false;
  };
  const auto children = [](std::string id, unsigned start = 0, unsigned count = 0) {
    return Ask{fmt::format("children {} [{}+{}]", id, start, count),
               browse_request(id, "BrowseDirectChildren", start, count)};
  };
  const auto meta = [](std::string id) {
    return Ask{"metadata " + id, browse_request(id, "BrowseMetadata", 0, 0)};
  };
  // The first track, 125 bytes long: bytes=10-49 asks for 40 of them, bytes=-7 for positions 118
  // to 124, and 9999 lies past the end.
  const std::string media = "/media/" + track_ids_[0];
  const std::vector<Ask> asks = {
      children("0"),
      meta("0"),
      children("0/lib/" + l),
      meta("0/lib/" + l),
      children("0/lib/" + l + "/artists"),
      children("0/lib/" + l + "/artists", 1, 1),
      meta("0/lib/" + l + "/artists"),
      children("0/lib/" + l + "/artists/" + nina_),
      meta("0/lib/" + l + "/artists/" + nina_),
      children("0/lib/" + l + "/albums"),
      children("0/lib/" + l + "/albums", 0, 1),
      children(jazz),
      children(jazz, 1, 5),
      meta(jazz),
      meta(jazz + "/tracks/" + track_ids_[0]),
      children(jazz + "/tracks/" + track_ids_[0]),
      children("0/lib/" + l + "/folders"),
      children(folder_id(music_)),
      children(folder_id(music_ / "Nina" / "1971 - Jazz")),
      meta(folder_id(music_ / "Other")),
      children("0/lib/" + l + "/albums/no-such-album"),
      children("0/lib/999"),
      {"media GET", get_request("GET", media)},
      {"media HEAD", get_request("HEAD", media), true},
      {"media range", get_request("GET", media, "Range: bytes=10-49\r\n")},
      {"media suffix range", get_request("GET", media, "Range: bytes=-7\r\n")},
      {"media range past the end", get_request("GET", media, "Range: bytes=9999-\r\n")},
      {"media not modified", get_request("GET", media, "If-Modified-Since: Sun, 13 Sep 2020 12:26:40 GMT\r\n")},
      {"media stale range", get_request("GET", media, "Range: bytes=0-3\r\nIf-Range: \"other\"\r\n")},
      {"cover", get_request("GET", "/cover/album:" + jazz_)},
  };
  // All requests share this connection, so each answer has to be read to its end before the next
  // request is sent; a wrong length in one answer would spoil those after it.
  RawConnection connection(server_->port());
  ASSERT_TRUE(connection.connected());
  std::string got;
  for (const Ask& ask : asks) {
    ASSERT_TRUE(connection.send(ask.request)) << ask.label;
    const std::string answer = connection.response(event_deadline, ask.head);
    ASSERT_FALSE(answer.empty()) << ask.label;
    // The label goes through stable() too, because it contains the object id asked for.
    got += "==== " + stable(ask.label) + "\n" + stable(answer) + "\n";
  }
  const fs::path expected_file = fs::path(KAL_SOURCE_DIR) / "tests/core/dlna_server/didl_answers.txt";
  // Written before the comparison, so the new answers are on disk even when the check below fails.
  if (const char* out = std::getenv("KAL_WRITE_ANSWERS")) std::ofstream(out, std::ios::binary) << got;
  const std::string expected = read_file(expected_file);
  EXPECT_EQ(got, expected) << "written with KAL_WRITE_ANSWERS=<file> to compare";
}

}  // namespace
}  // namespace kal::test
