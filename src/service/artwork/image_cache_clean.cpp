/*
 * Deletes stored pictures that no database value names and shrinks large ones still in use. Values
 * and file names are both reduced by reference_key and compared on that alone, so folder and
 * letter case do not matter. clean_image_cache collects the keys, clean_folders walks a fixed set
 * of folders, and clean_folder decides file by file. An empty key set must stop the run first,
 * because every old enough picture would then look unused.
 */
#include "service/artwork/image_cache_clean.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "helper/files/atomic_write.hpp"
#include "helper/files/read_bounded.hpp"
#include "helper/library/thumbnail_helper.hpp"
#include "platform/icu/lower.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "repository/artwork/image_repository.hpp"

namespace kal::service::artwork {
namespace fs = std::filesystem;

namespace {

// A fetch stores its file before it updates the row, so a new file may not be referenced yet. With
// now at 12:00:00, a file last changed at 11:00:00 is handled and one changed at 11:00:01 is left.
constexpr auto cut_off_age = std::chrono::seconds(3600);

// Cleans one folder; `full` allows the rewrites.
void clean_folder(const fs::path& dir, bool full, const std::unordered_set<std::string>& keys,
                  std::chrono::system_clock::time_point cut_off, BilanNettoyage& bilan) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A folder that is absent or cannot be opened is skipped without an error.
  if (ec) return;
  const auto cut = std::chrono::system_clock::to_time_t(cut_off);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    struct stat st {};
    // lstat describes a link itself, not its target, so links fail the regular file test, as
    // directories do.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime > cut) continue;
    const auto key = reference_key(path.filename().native());
    // One key protects the name in every folder: a row ending in "abc.jpg" keeps both
    // "full/abc.jpg" and "1x/ABC.jpg".
    if (!key || !keys.contains(*key)) {
      if (::unlink(path.c_str()) == 0) {
        ++bilan.supprimes;
        bilan.liberes += static_cast<std::uint64_t>(st.st_size);
      }
      continue;
    }
    if (!full || static_cast<std::uint64_t>(st.st_size) < helper::library::shrink_min_bytes) continue;
    auto bytes = helper::files::read_file_bounded(path, helper::library::max_cover_file_bytes);
    if (!bytes) continue;
    auto smaller = helper::library::shrink_image(*bytes);
    if (!smaller) continue;
    // A crash or a full disk leaves the old file whole.
    if (!helper::files::write_file_atomic(path, *smaller, helper::files::Existing::replace,
                                          helper::files::Sweep::none))
      continue;
    ++bilan.alleges;
    // Unsigned subtraction, which relies on the result being the smaller one: 900000 bytes cut to
    // 300000 adds 600000.
    bilan.liberes += bytes->size() - smaller->size();
  }
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const BilanNettoyage& bilan) {
  json = nlohmann::ordered_json{
      {"supprimes", bilan.supprimes}, {"alleges", bilan.alleges}, {"liberes", bilan.liberes}};
}

// "covers\Full\ABC.jpg" gives "abc.jpg". "covers/./" loses "/", then ".", then "/" and gives
// "covers". An empty value, or one ending in "..", gives none.
std::optional<std::string> reference_key(std::string_view value) {
  std::string path(value);
  std::replace(path.begin(), path.end(), '\\', '/');
  // Trailing separators and "." components name the component before them.
  for (;;) {
    if (path.ends_with('/'))
      path.pop_back();
    else if (path == "." || path.ends_with("/."))
      path.pop_back();
    else
      break;
  }
  const auto slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "..") return std::nullopt;
  return platform::icu::to_lower(platform::text::to_utf8_lossy(last));
}

BilanNettoyage clean_folders(const fs::path& covers, const std::unordered_set<std::string>& keys,
                             std::chrono::system_clock::time_point now) {
  // Fixed once, so all folders are judged against the same moment however long the run takes.
  const auto cut_off = now - cut_off_age;
  BilanNettoyage bilan;
  for (const fs::path& kind : {covers / "albums", covers / "albums" / "albums", covers / "artists"})
    for (const char* size : {"full", "1x", "2x"})
      clean_folder(kind / size, std::string_view(size) == "full", keys, cut_off, bilan);
  return bilan;
}

Result<BilanNettoyage> clean_image_cache(platform::db::Executor ex, const fs::path& covers) {
  auto values = repository::artwork::ImageRepository::referenced_paths(ex);
  if (!values) return fail("DB error: " + values.error().text());
  std::unordered_set<std::string> keys;
  // Values without a key are passed over, and values sharing a last component fall together in the
  // set.
  for (const auto& value : *values)
    if (auto key = reference_key(value)) keys.insert(std::move(*key));
  if (keys.empty()) return fail(std::string(nothing_referenced_text));
  return clean_folders(covers, keys, std::chrono::system_clock::now());
}

}  // namespace kal::service::artwork
