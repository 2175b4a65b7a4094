#pragma once
// What the picture fetch tests share: the fake catalogue in a temporary
// folder, pictures made by ImageMagick and served by it, search routes
// keyed by the query as sent, and the requests it saw.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "helper/library/image_fetch.hpp"
#include "platform/json/json.hpp"
#include "support/fake_catalogue.hpp"
#include "support/images.hpp"
#include "support/process.hpp"

namespace kal::test {

class ArtworkFetchTest : public ::testing::Test {
 protected:
  using Json = platform::json::Json;

  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    fake_ = std::make_unique<FakeCatalogue>(dir_.path());
  }

  // A w × h JPEG of `colour` (a distinct picture per colour), its path.
  std::filesystem::path picture(const std::string& name, const std::string& colour, int w = 64, int h = 64) {
    const auto file = dir_.path() / name;
    EXPECT_EQ(magick({"-size", std::to_string(w) + "x" + std::to_string(h), "xc:" + colour, file.string()}),
              "");
    return file;
  }
  // Serves the file under /img/{name}; answers its address.
  std::string serve(const std::string& name, const std::filesystem::path& file) {
    routes_["/img/" + name] = Json{{"file", file.string()}};
    return fake_->base() + "/img/" + name;
  }
  // An album search for `text` (as sent, before encoding) answered by `body`.
  void album_search(const std::string& text, Json body, int status = 200) {
    routes_["/search/album?q=" + helper::library::percent_encode(text) + "&limit=1"] =
        Json{{"json", std::move(body)}, {"status", status}};
  }
  void artist_search(const std::string& text, Json body, int status = 200) {
    routes_["/search/artist?q=" + helper::library::percent_encode(text) + "&limit=1"] =
        Json{{"json", std::move(body)}, {"status", status}};
  }
  static Json hit(const std::string& key, const std::string& address) {
    return Json{{"data", Json::array({Json{{key, address}}})}};
  }
  void publish() { fake_->set_fixture(Json{{"routes", routes_}}); }
  // The "path?query" of every request so far.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& r : fake_->log()) {
      std::string line = r["path"].get<std::string>();
      if (!r["query"].get<std::string>().empty()) line += "?" + r["query"].get<std::string>();
      out.push_back(line);
    }
    return out;
  }
  std::size_t searches() const {
    std::size_t n = 0;
    for (const auto& r : requests()) n += r.starts_with("/search/");
    return n;
  }
  std::filesystem::path covers() const { return helper::library::covers_root(); }

  TempDir dir_;
  std::unique_ptr<FakeCatalogue> fake_;
  Json routes_ = Json::object();
};

}  // namespace kal::test
