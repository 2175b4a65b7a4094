// The cover commands through the program's dispatcher.
#include "commands/library/cover_command.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "commands/handler/dispatch.hpp"
#include "commands/handler/program_table.hpp"
#include "helper/library/image_digest.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/shell/asset_scope.hpp"
#include "support/images.hpp"
#include "support/process.hpp"

namespace {

namespace handler = kal::commands::handler;
namespace lib = kal::helper::library;
namespace fs = std::filesystem;
using kal::test::identify;
using kal::test::magick;
using namespace std::chrono_literals;

// The handlers never touch the application object: a stand-in address.
alignas(64) unsigned char app_storage[64];

// Sends the cover commands through the program's command table and compares their answers as raw
// JSON text. The pictures and sound files are made by ImageMagick and ffmpeg inside a temporary
// folder. SetUp moves the data folder there and empties the list of library roots, so a test that
// reads from a music folder has to allow it first. Answers come through a callback, possibly on
// another thread, and call waits for them. The text built by quoted serves both for the requests
// and for the expected answers.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

class CoverCommandTest : public ::testing::Test {
 protected:
  kal::test::TempDir dir;
  fs::path covers;

  // The variable has to be set before covers_dir() is called, so that the covers land in this
  // test's folder. Clearing the roots drops those a former test in the same process has set.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    covers = lib::covers_dir();
    kal::platform::shell::set_library_roots({});
  }

  // The answer of one call: the JSON text, or the error text prefixed by "error: ".
  // `answered_here` tells whether the answer came on the calling thread.
  std::string call(const std::string& name, const std::string& body, bool* answered_here = nullptr) {
    // The callback hands over the result through the promise, and the wait of 60 seconds turns a
    // handler that stays silent into the text "no answer" instead of a hang.
    std::promise<std::string> answer;
    std::thread::id answering;
    handler::CommandContext context;
    context.app = reinterpret_cast<kal::platform::shell::App*>(app_storage);
    handler::CommandCall command{name, body, [&answer, &answering](kal::Result<std::string> r) {
                                   // The thread id is stored before set_value, so it can be read
                                   // once the future is ready. Swapping the two lines would let
                                   // the caller read it too early.
                                   answering = std::this_thread::get_id();
                                   answer.set_value(r ? *r : "error: " + r.error());
                                 }};
    EXPECT_TRUE(handler::dispatch(handler::program_table(), context, std::move(command))) << name;
    auto future = answer.get_future();
    if (future.wait_for(60s) != std::future_status::ready) return "no answer";
    if (answered_here != nullptr) *answered_here = answering == std::this_thread::get_id();
    return future.get();
  }

  std::string path_body(const fs::path& path) { return "{\"path\":" + quoted(path.string()) + "}"; }

  // One second of tone as MP3, with `art` embedded as its front cover when given.
  void mp3(const fs::path& file, const fs::path& art = {}) {
    // ffmpeg doesn't create missing folders, so the parent is made first.
    fs::create_directories(file.parent_path());
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v",
                                     "error",           "-y",       "-f",
                                     "lavfi",           "-i",       "sine=frequency=440:duration=1"};
    // Both inputs are mapped into the output, and the picture stream is copied, not encoded again.
    // The embedded bytes thus stay those of the art file, which the test of the embedded picture
    // needs for its digest.
    if (!art.empty())
      argv.insert(argv.end(), {"-i", art.string(), "-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v",
                               "attached_pic"});
    argv.insert(argv.end(), {"-c:a", "libmp3lame", "-id3v2_version", "3", file.string()});
    const auto r = kal::test::run_process(argv, kal::test::isolated_env(dir.path()));
    // ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The size has to precede the spec, as ImageMagick applies it to the canvas that follows, and
  // the file's extension picks the format. EXPECT is used because ASSERT can't stand in a function
  // that returns a value.
  fs::path picture(const fs::path& file, const std::string& spec, const std::string& size) {
    fs::create_directories(file.parent_path());
    EXPECT_EQ(magick({"-size", size, spec, file.string()}), "");
    return file;
  }
};

// Bytes are written as decimal numbers: 1, 2 becomes {"imageData":[1,2]}, and an empty vector
// gives an empty array.
std::string image_data(const std::vector<std::uint8_t>& bytes) {
  std::string out = "{\"imageData\":[";
  for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
  return out + "]}";
}

TEST_F(CoverCommandTest, SaveThumbnailStoresPicturesOffTheCallingThread) {
  const auto png = kal::test::read_bytes(picture(dir.path() / "in.png", "xc:teal", "40x30"));
  // Starts as true so that the check below fails if call gives up before setting it.
  bool here = true;
  // The name is the digest of the bytes sent in, not of the stored file: a PNG goes in and the
  // name ends in .jpg. The picture keeps its 40 by 30 size.
  EXPECT_EQ(call("save_thumbnail", image_data(png), &here),
            quoted((covers / "albums" / "full" / (lib::md5_hex(png) + ".jpg")).string()));
  EXPECT_FALSE(here) << "decoding runs on the blocking pool, not on the bridge's thread";
  EXPECT_EQ(identify(covers / "albums" / "full" / (lib::md5_hex(png) + ".jpg"), "%w %h"), "40 30");
}

TEST_F(CoverCommandTest, SaveThumbnailRefusesWhatDoesNotDecode) {
  auto truncated = kal::test::read_bytes(picture(dir.path() / "t.jpg", "plasma:", "64x64"));
  // Half the file keeps the start of the JPEG but loses picture data, so the format is recognised
  // and decoding has to fail. Its case has no cause, and only the start of the error is checked.
  truncated.resize(truncated.size() / 2);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* cause;
  };
  const Case cases[] = {
      {"empty", {}, "the content is not in a known image format"},
      {"garbage", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "the content is not in a known image format"},
      {"pixel bomb", kal::test::declared_png(30000, 30000), "memory limit exceeded: 30000 × 30000 pixels"},
      {"truncated JPEG", truncated, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = call("save_thumbnail", image_data(c.bytes));
    EXPECT_EQ(answer.rfind("error: image illisible : ", 0), 0u) << answer;
    if (c.cause != nullptr) {
      EXPECT_EQ(answer, std::string("error: image illisible : ") + c.cause);
    }
  }
  // is_empty returns false and sets ec when the folder doesn't exist, so the second test accepts a
  // folder that was never made. Either way no refused picture has been stored.
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(covers / "albums" / "full", ec) || !fs::exists(covers / "albums" / "full"));
  // 256 doesn't fit in a byte, so the call has to answer an error instead of wrapping the value to
  // 0.
  EXPECT_EQ(call("save_thumbnail", R"({"imageData":[1,256]})").rfind("error: ", 0), 0u);
}

TEST_F(CoverCommandTest, SaveThumbnailFromFileUsesTheFolderCover) {
  const fs::path album = dir.path() / "music" / "Album";
  fs::create_directories(album);
  mp3(album / "track.mp3");
  // With neither an embedded picture nor a cover in the folder, the answer is a JSON null and not
  // an error.
  EXPECT_EQ(call("save_thumbnail_from_file", "{\"path\":" + quoted((album / "track.mp3").string()) + "}"),
            "null");
  // The same call now finds the new cover file, so the earlier null must not be remembered. The
  // stored name comes from the digest of that file's bytes.
  picture(album / "cover.jpg", "xc:red", "50x50");
  const auto bytes = kal::test::read_bytes(album / "cover.jpg");
  EXPECT_EQ(call("save_thumbnail_from_file", "{\"path\":" + quoted((album / "track.mp3").string()) + "}"),
            quoted((covers / "albums" / "full" / (lib::md5_hex(bytes) + ".jpg")).string()));
  // A missing track is an error, unlike a track without a picture. The system's own text for
  // ENOENT has to appear in it.
  const std::string missing = (dir.path() / "none.mp3").string();
  const std::string failed = call("save_thumbnail_from_file", "{\"path\":" + quoted(missing) + "}");
  EXPECT_EQ(failed.rfind("error: Analyse de " + missing + " : ", 0), 0u) << failed;
  EXPECT_NE(failed.find(std::error_code(ENOENT, std::generic_category()).message()), std::string::npos);
}

TEST_F(CoverCommandTest, SaveThumbnailFromFileStoresTheEmbeddedPicture) {
  const fs::path album = dir.path() / "music" / "Tagged";
  picture(album / "cover.jpg", "xc:red", "50x50");  // the folder cover loses to the embedded picture
  const fs::path art = picture(dir.path() / "art.png", "xc:navy", "30x30");
  const auto png = kal::test::read_bytes(art);
  // The folder cover is red and the embedded picture navy, so the two digests differ and the
  // expected name shows which one was taken.
  mp3(album / "song.mp3", art);
  EXPECT_EQ(call("save_thumbnail_from_file", "{\"path\":" + quoted((album / "song.mp3").string()) + "}"),
            quoted((covers / "albums" / "full" / (lib::md5_hex(png) + ".jpg")).string()));
}

TEST_F(CoverCommandTest, ResolveCoverThumbnailServesTheFullFileUntilTheVariantExists) {
  const fs::path full = picture(covers / "albums" / "full" / "c.jpg", "xc:blue", "1000x500");
  const std::string x1 = (covers / "albums" / "1x" / "c.jpg").string();
  // The 1x file doesn't exist yet, so the first call answers with the path of the full picture
  // instead of waiting for the smaller one.
  EXPECT_EQ(call("resolve_cover_thumbnail", "{\"path\":" + quoted(x1) + "}"), quoted(full.string()));
  std::string answer;
  // Asks up to 400 times with pauses of 25 ms, about ten seconds, and stops as soon as the answer
  // is the 1x path.
  for (int i = 0; i < 400 && answer != quoted(x1); ++i) {
    std::this_thread::sleep_for(25ms);
    answer = call("resolve_cover_thumbnail", "{\"path\":" + quoted(x1) + "}");
  }
  EXPECT_EQ(answer, quoted(x1));
  // The variant keeps the proportions: 1000 by 500 becomes 250 by 125.
  EXPECT_EQ(identify(x1, "%w %h %m"), "250 125 JPEG");
  const std::string plain = (covers / "albums" / "missing.jpg").string();
  EXPECT_EQ(call("resolve_cover_thumbnail", "{\"path\":" + quoted(plain) + "}"),
            "error: Impossible de générer la miniature pour: " + plain);
  // An existing file outside the allowed folders is not even confirmed.
  const fs::path outside = picture(dir.path() / "private" / "p.png", "xc:white", "10x10");
  EXPECT_EQ(call("resolve_cover_thumbnail", "{\"path\":" + quoted(outside.string()) + "}"),
            "error: Impossible de générer la miniature pour: " + outside.string());
}

TEST_F(CoverCommandTest, ReadCoverAsBase64ReadsOnlyAllowedFiles) {
  const fs::path jpeg = picture(covers / "albums" / "full" / "p.jpg", "xc:red", "8x8");
  // The JPEG comes back byte for byte as base64, with no new encoding; the PNG below does too,
  // under its own type.
  EXPECT_EQ(call("read_cover_as_base64", "{\"path\":" + quoted(jpeg.string()) + "}"),
            quoted("data:image/jpeg;base64," + lib::base64(kal::test::read_bytes(jpeg))));
  const fs::path real_png = covers / "albums" / "full" / "q.png";
  ASSERT_EQ(magick({"-size", "8x8", "xc:red", real_png.string()}), "");
  EXPECT_EQ(call("read_cover_as_base64", "{\"path\":" + quoted(real_png.string()) + "}"),
            quoted("data:image/png;base64," + lib::base64(kal::test::read_bytes(real_png))));
  const fs::path webp = covers / "albums" / "full" / "w.webp";
  ASSERT_EQ(magick({"-size", "8x8", "xc:red", webp.string()}), "");
  // 24 characters are the opening quote and the 23 of the prefix. A WebP file is announced as
  // image/jpeg, so the label doesn't follow the source format here.
  EXPECT_EQ(call("read_cover_as_base64", "{\"path\":" + quoted(webp.string()) + "}").substr(0, 24),
            "\"data:image/jpeg;base64,");
  // Inside a library folder: read.
  const fs::path music = dir.path() / "music";
  const fs::path cover = picture(music / "Album" / "cover.png", "xc:green", "8x8");
  // The same file is asked for twice: refused while no library root is set, then read once its
  // music folder is one. The refusal reads like that for a missing file.
  EXPECT_EQ(call("read_cover_as_base64", path_body(cover)), "error: Image introuvable : " + cover.string());
  kal::platform::shell::set_library_roots(std::vector<std::string>{music.string()});
  EXPECT_EQ(call("read_cover_as_base64", path_body(cover)).substr(0, 23), "\"data:image/png;base64,");
}

TEST_F(CoverCommandTest, CoverReadersAnswerOnlyPictures) {
  // A library folder that is a link to a private folder, as a link to /etc would be.
  const fs::path secrets = dir.path() / "secrets";
  fs::create_directories(secrets);
  kal::test::write_bytes(secrets / "shadow", {'r', 'o', 'o', 't', ':', '$', '6', '$', '\n'});
  kal::test::write_bytes(secrets / "cover.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
  // The root set below is the link itself, so the first two cases lie under an allowed folder by
  // name. They have to be refused for their content, which is text even where the name ends in
  // .jpg.
  fs::create_directory_symlink(secrets, dir.path() / "music");
  kal::platform::shell::set_library_roots(std::vector<std::string>{(dir.path() / "music").string()});
  fs::create_directories(covers / "albums" / "full");
  kal::test::write_bytes(covers / "albums" / "full" / "three", {0x89, 0x50, 0x4E});
  const fs::path outside = picture(dir.path() / "private" / "p.png", "xc:white", "10x10");
  // The last case starts under the allowed folder but leaves it through the parent step and ends
  // at the same private picture as the case before, so comparing only the start of the path would
  // let it through.
  const fs::path cases[] = {
      dir.path() / "music" / "shadow",       // text through a linked library folder
      dir.path() / "music" / "cover.jpg",    // text with a picture's name
      covers / "albums" / "full" / "three",  // three bytes of a PNG signature
      covers / "albums" / "full" / "none.jpg",  // missing
      outside,                                  // a picture outside every root
      dir.path() / "music" / ".." / "private" / "p.png",
  };
  for (const fs::path& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(call("read_cover_as_base64", path_body(path)), "error: Image introuvable : " + path.string());
    EXPECT_EQ(call("resolve_cover_thumbnail", path_body(path)),
              "error: Impossible de générer la miniature pour: " + path.string());
    // Missing, forbidden and non-picture files all get the same refusal, so the answer doesn't
    // tell whether a file exists.
    const std::string blurred =
        call("resolve_blurred_cover", "{\"path\":" + quoted(path.string()) + ",\"saturation\":1,\"flou\":4}");
    EXPECT_EQ(blurred, "error: ouverture de " + path.string() + ": accès refusé");
  }
  // A long path is quoted only in part.
  const std::string long_path = "/" + std::string(5000, 'x');
  // The path has 5001 characters; the message keeps the first 200, the slash and 199 letters, and
  // ends with an ellipsis.
  const std::string answer = call("read_cover_as_base64", path_body(long_path));
  EXPECT_EQ(answer, "error: Image introuvable : " + long_path.substr(0, 200) + "…");
}

TEST_F(CoverCommandTest, ResolveBlurredCoverAnswersThePath) {
  const fs::path full = picture(covers / "albums" / "full" / "b.jpg", "xc:yellow", "100x100");
  const std::string answer = call("resolve_blurred_cover",
                                  "{\"path\":" + quoted(full.string()) + ",\"saturation\":1.2,\"flou\":18}");
  // The name is the digest of the source path and both settings with two decimals, so 1.2 and 18
  // enter as 1.20 and 18.00. Another blur or saturation gives another file.
  EXPECT_EQ(answer,
            quoted((covers / "flou" / (lib::md5_hex(full.string() + "|1.20|18.00") + ".jpg")).string()));
  // A negative blur has to be refused with an error, even though the source picture exists and is
  // allowed.
  EXPECT_EQ(
      call("resolve_blurred_cover", "{\"path\":" + quoted(full.string()) + ",\"saturation\":1,\"flou\":-3}")
          .rfind("error: pochette floue : ", 0),
      0u);
}

}  // namespace
