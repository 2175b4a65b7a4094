// kal_tag [--title T] [--artist A] [--album A] [--year Y] [--comment C]
//         [--track N] [--total-tracks N] [--disc N] [--clear FIELD]
//         [--cover FILE] [--no-undo] FILE…
// Writes one edit into each file through the tag writer; status 1 when any
// write fails (its text on stderr). --no-undo writes in place without the
// undo record (for the test that shows why the record exists).
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/audio_metadata/injector/atomic_write.hpp"
#include "core/audio_metadata/injector/injector.hpp"

namespace {
namespace inj = kal::core::audio_metadata::injector;

// Accepts only text that is a decimal number from 0 to 65535 in full: "12" sets 12, while "",
// "-1", "3/10" and "70000" are refused. A refusal leaves the field as it was.
bool set_number(inj::NumberEdit& field, const char* text) {
  std::uint16_t value = 0;
  const std::string_view view = text;
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc() || end != view.data() + view.size()) return false;
  field = inj::Set<std::uint16_t>{value};
  return true;
}

// Marks one field for removal by its name, and returns false for an unknown name. It knows more
// names than there are options to set, such as genre and composer.
bool clear(inj::TagEdit& edit, std::string_view field) {
  struct Text {
    std::string_view name;
    inj::TextEdit inj::TagEdit::*member;
  };
  static const Text texts[] = {
      {"title", &inj::TagEdit::title},     {"artist", &inj::TagEdit::artist},
      {"album", &inj::TagEdit::album},     {"album_artist", &inj::TagEdit::album_artist},
      {"year", &inj::TagEdit::year},       {"genre", &inj::TagEdit::genre},
      {"comment", &inj::TagEdit::comment}, {"composer", &inj::TagEdit::composer}};
  // The assignment binds tighter than the comma, so each of these returns stores Clear first and
  // then yields true.
  for (const Text& t : texts)
    if (t.name == field) return edit.*t.member = inj::Clear{}, true;
  if (field == "track") return edit.track_number = inj::Clear{}, true;
  if (field == "total_tracks") return edit.total_tracks = inj::Clear{}, true;
  if (field == "disc") return edit.disc_number = inj::Clear{}, true;
  if (field == "total_discs") return edit.total_discs = inj::Clear{}, true;
  // Pictures have no Clear value here; replacing them with an empty set takes its place.
  if (field == "images") return edit.images = inj::ImagePlan{inj::ImagePlan::Replace{}}, true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  inj::TagEdit edit;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Null when the option is the last argument. Each option that needs a value tests this before
    // it uses it.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // Steps over the value only after storing it, so on failure argv[i] still names the option for
    // the message below.
    auto text = [&](inj::TextEdit& field) {
      if (!value) return false;
      field = inj::Set<std::string>{value};
      ++i;
      return true;
    };
    bool ok = true;
    if (arg == "--title")
      ok = text(edit.title);
    else if (arg == "--artist")
      ok = text(edit.artist);
    else if (arg == "--album")
      ok = text(edit.album);
    else if (arg == "--year")
      ok = text(edit.year);
    else if (arg == "--comment")
      ok = text(edit.comment);
    else if (arg == "--track")
      ok = value && set_number(edit.track_number, value) && ++i;
    else if (arg == "--total-tracks")
      ok = value && set_number(edit.total_tracks, value) && ++i;
    else if (arg == "--disc")
      ok = value && set_number(edit.disc_number, value) && ++i;
    else if (arg == "--clear")
      ok = value && clear(edit, value) && ++i;
    else if (arg == "--no-undo")
      inj::atomic_write::set_undo_records(false);
    else if (arg == "--cover") {
      std::ifstream in(value ? value : "", std::ios::binary);
      ok = value && in;
      if (ok) {
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        const std::string_view name = value;
        // The type follows the file name alone: "a.png" gives image/png, any other ending
        // image/jpeg.
        const std::string mime = name.ends_with(".png") ? "image/png" : "image/jpeg";
        edit.images = inj::ImagePlan{
            inj::ImagePlan::Cover{inj::ImageSlot{"", inj::PreparedSource{std::move(bytes), mime, 0, 0}, 3}}};
        ++i;
      }
    } else if (arg.starts_with("--"))
      ok = false;
    else
      files.emplace_back(arg);
    // Arguments are parsed in full before the first write, so a bad one ends the run with status 2
    // and no file touched.
    if (!ok) {
      std::fprintf(stderr, "kal_tag: bad argument %s\n", argv[i]);
      return 2;
    }
  }
  int status = 0;
  // A failed file does not stop the ones after it. Without files the status stays 0.
  for (const std::string& file : files) {
    const auto written = inj::apply(file, edit);
    if (!written) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), written.error().display().c_str());
      status = 1;
    }
  }
  return status;
}
