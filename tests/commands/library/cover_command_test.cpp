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

  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    covers = lib::covers_dir();
    kal::platform::shell::set_library_roots({});
  }

  // The answer of one call: the JSON text, or the error text prefixed by "error: ".
  std::string call(const std::string& name, const std::string& body) {
    std::promise<std::string> answer;
    handler::CommandContext context;
    context.app = reinterpret_cast<kal::platform::shell::App*>(app_storage);
    handler::CommandCall command{name, body, [&answer](kal::Result<std::string> r) {
                                   answer.set_value(r ? *r : "error: " + r.error());
                                 }};
    EXPECT_TRUE(handler::dispatch(handler::program_table(), context, std::move(command))) << name;
    auto future = answer.get_future();
    if (future.wait_for(30s) != std::future_status::ready) return "no answer";
    return future.get();
  }

  // One second of tone as MP3, with `art` embedded as its front cover when given.
  void mp3(const fs::path& file, const fs::path& art = {}) {
    fs::create_directories(file.parent_path());
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v",
                                     "error",           "-y",       "-f",
                                     "lavfi",           "-i",       "sine=frequency=440:duration=1"};
    if (!art.empty())
      argv.insert(argv.end(), {"-i", art.string(), "-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v",
                               "attached_pic"});
    argv.insert(argv.end(), {"-c:a", "libmp3lame", "-id3v2_version", "3", file.string()});
    const auto r = kal::test::run_process(argv, kal::test::isolated_env(dir.path()));
    ASSERT_EQ(r.status, 0) << r.err;
  }

  fs::path picture(const fs::path& file, const std::string& spec, const std::string& size) {
    fs::create_directories(file.parent_path());
    EXPECT_EQ(magick({"-size", size, spec, file.string()}), "");
    return file;
  }
};

TEST_F(CoverCommandTest, SaveThumbnailStoresTheBytes) {
  EXPECT_EQ(call("save_thumbnail", R"({"imageData":[]})"),
            quoted((covers / "albums" / "full" / "d41d8cd98f00b204e9800998ecf8427e.jpg").string()));
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  EXPECT_EQ(call("save_thumbnail", R"({"imageData":[1,2,3]})"),
            quoted((covers / "albums" / "full" / (lib::md5_hex(bytes) + ".jpg")).string()));
  EXPECT_EQ(call("save_thumbnail", R"({"imageData":[1,256]})").rfind("error: ", 0), 0u);
}

TEST_F(CoverCommandTest, SaveThumbnailFromFileUsesTheFolderCover) {
  const fs::path album = dir.path() / "music" / "Album";
  fs::create_directories(album);
  mp3(album / "track.mp3");
  EXPECT_EQ(call("save_thumbnail_from_file", "{\"path\":" + quoted((album / "track.mp3").string()) + "}"),
            "null");
  picture(album / "cover.jpg", "xc:red", "50x50");
  const auto bytes = kal::test::read_bytes(album / "cover.jpg");
  EXPECT_EQ(call("save_thumbnail_from_file", "{\"path\":" + quoted((album / "track.mp3").string()) + "}"),
            quoted((covers / "albums" / "full" / (lib::md5_hex(bytes) + ".jpg")).string()));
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
  mp3(album / "song.mp3", art);
  EXPECT_EQ(call("save_thumbnail_from_file", "{\"path\":" + quoted((album / "song.mp3").string()) + "}"),
            quoted((covers / "albums" / "full" / (lib::md5_hex(png) + ".jpg")).string()));
}

TEST_F(CoverCommandTest, ResolveCoverThumbnailServesTheFullFileUntilTheVariantExists) {
  const fs::path full = picture(covers / "albums" / "full" / "c.jpg", "xc:blue", "1000x500");
  const std::string x1 = (covers / "albums" / "1x" / "c.jpg").string();
  EXPECT_EQ(call("resolve_cover_thumbnail", "{\"path\":" + quoted(x1) + "}"), quoted(full.string()));
  std::string answer;
  for (int i = 0; i < 400 && answer != quoted(x1); ++i) {
    std::this_thread::sleep_for(25ms);
    answer = call("resolve_cover_thumbnail", "{\"path\":" + quoted(x1) + "}");
  }
  EXPECT_EQ(answer, quoted(x1));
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
  EXPECT_EQ(call("read_cover_as_base64", "{\"path\":" + quoted(jpeg.string()) + "}"),
            quoted("data:image/jpeg;base64," + lib::base64(kal::test::read_bytes(jpeg))));
  const fs::path real_png = covers / "albums" / "full" / "q.png";
  ASSERT_EQ(magick({"-size", "8x8", "xc:red", real_png.string()}), "");
  EXPECT_EQ(call("read_cover_as_base64", "{\"path\":" + quoted(real_png.string()) + "}"),
            quoted("data:image/png;base64," + lib::base64(kal::test::read_bytes(real_png))));
  const fs::path webp = covers / "albums" / "full" / "w.webp";
  ASSERT_EQ(magick({"-size", "8x8", "xc:red", webp.string()}), "");
  EXPECT_EQ(call("read_cover_as_base64", "{\"path\":" + quoted(webp.string()) + "}").substr(0, 24),
            "\"data:image/jpeg;base64,");
  kal::test::write_bytes(covers / "albums" / "full" / "three", {0x89, 0x50, 0x4E});
  EXPECT_EQ(call("read_cover_as_base64",
                 "{\"path\":" + quoted((covers / "albums" / "full" / "three").string()) + "}"),
            quoted("data:image/jpeg;base64,iVBO"));

  // Outside: refused; inside a library folder: read.
  const fs::path music = dir.path() / "music";
  const fs::path cover = picture(music / "Album" / "cover.png", "xc:green", "8x8");
  EXPECT_EQ(call("read_cover_as_base64", "{\"path\":" + quoted(cover.string()) + "}"),
            "error: Accès refusé : " + cover.string());
  kal::platform::shell::set_library_roots(std::vector<std::string>{music.string()});
  EXPECT_EQ(call("read_cover_as_base64", "{\"path\":" + quoted(cover.string()) + "}").substr(0, 23),
            "\"data:image/png;base64,");
  kal::platform::shell::set_library_roots({});
  const std::string missing = (covers / "albums" / "full" / "none.jpg").string();
  EXPECT_EQ(call("read_cover_as_base64", "{\"path\":" + quoted(missing) + "}"),
            "error: " + std::error_code(ENOENT, std::generic_category()).message());
}

TEST_F(CoverCommandTest, ResolveBlurredCoverAnswersThePath) {
  const fs::path full = picture(covers / "albums" / "full" / "b.jpg", "xc:yellow", "100x100");
  const std::string answer = call("resolve_blurred_cover",
                                  "{\"path\":" + quoted(full.string()) + ",\"saturation\":1.2,\"flou\":18}");
  EXPECT_EQ(answer,
            quoted((covers / "flou" / (lib::md5_hex(full.string() + "|1.20|18.00") + ".jpg")).string()));
  EXPECT_EQ(
      call("resolve_blurred_cover", "{\"path\":" + quoted(full.string()) + ",\"saturation\":1,\"flou\":-3}")
          .rfind("error: pochette floue : ", 0),
      0u);
}

}  // namespace
