// The files of remote tracks: the registry and its readers, touch, the
// abandon of other downloads, the cache prune over sparse files and the
// clear of a removed account, with downloads served by nginx at a limited
// rate into the program's data folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "core/podcast/download/registry.hpp"
#include "core/subsonic/stream.hpp"
#include "platform/paths/paths.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"
#include "support/service.hpp"
#include "support/web_peers.hpp"
#include "support/random_bytes.hpp"

namespace {

namespace fs = std::filesystem;
namespace dl = kal::core::podcast::download;
namespace stream = kal::core::subsonic::stream;
using namespace std::chrono_literals;

// Upper bound for every wait on a download. The song takes about 55 seconds at the slow rate
// (900,000 / 16,384), so a slow download is still running while a test inspects it.
constexpr auto deadline = 60s;
// Held in 64 bits because a product such as 3 * GiB would overflow a 32-bit int.
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

using kal::test::random_bytes;

// A sparse file of `size` bytes modified at `seconds` after the epoch.
void sparse(const fs::path& file, std::uint64_t size, std::int64_t seconds) {
  // Callers can name a file in a folder that does not exist yet, such as a new account's.
  fs::create_directories(file.parent_path());
  // The temporary stream creates the file, empties an existing one, and is closed at the end of
  // the statement, before the resize.
  std::ofstream(file, std::ios::binary).flush();
  // Growing the file this way writes no data, so cases with gigabyte files need almost no disk
  // space.
  fs::resize_file(file, size);
  // Access and modification time get the same value; the touch test relies on this to see which of
  // the two moved. The times are set last because the resize would change the modification time
  // again.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // A failed ASSERT returns from this helper alone; the calling test goes on and is marked as
  // failed.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// RECENT and PREPARED are shared by the whole process and outlive a test, so entries left by one
// would show up in the next. The inner block releases the first lock before the second is taken,
// so the two are not held together here.
void reset_registry() {
  {
    std::lock_guard lock(stream::RECENT().mutex);
    stream::RECENT().files.clear();
  }
  std::lock_guard lock(stream::PREPARED().mutex);
  stream::PREPARED().files.clear();
}

// Copies the list under its lock, oldest entry first, so that callers compare it without holding
// the lock.
std::vector<std::string> recent() {
  std::lock_guard lock(stream::RECENT().mutex);
  return {stream::RECENT().files.begin(), stream::RECENT().files.end()};
}

// Gives each test its own temporary folder, web server and data home, and keeps track of the
// downloads it starts so that none outlives the test.
class StreamTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the server already has its folder here. Under
  // /slow/ a plain request is limited to 16 KiB/s, while a request with a Range header gets rate
  // 0, which nginx takes as no limit.
  StreamTest()
      : nginx_(dir_.path(), www_,
               "    location /slow/ { alias " + www_.string() + "/; limit_rate 16k; if ($http_range) { limit_rate 0; } }\n") {
    // Points the data folder into the temporary one. The 1 overwrites a value already set, so the
    // user's own data folder stays out of the tests. It has to come before anything asks for the
    // cache or offline root.
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    // The table of durations is also shared between tests and starts empty in each.
    dl::durations() = {};
    reset_registry();
    // The second argument is constant, and tests compare what they read with this file on disk,
    // not with bytes made anew.
    std::ofstream(www_ / "song.flac", std::ios::binary) << random_bytes(900'000, 1);
  }
  // All downloads are cancelled first and awaited afterwards, so they wind down side by side. This
  // body runs before the members are destroyed, so the server and the folder still exist while the
  // downloads end. The registry is emptied last.
  ~StreamTest() override {
    for (const auto& d : started_) d->cancelled = true;
    for (const auto& d : started_) wait_end(d);
    reset_registry();
  }

  // Static because it runs in the initialiser of www_, while the fixture is still being built. The
  // folder must exist before the server is started on it.
  static fs::path make_www(const fs::path& dir) {
    fs::create_directories(dir / "www");
    return dir / "www";
  }

  // A download of the 900 kB song at 16 kB/s into `target`, its first bytes written.
  std::shared_ptr<dl::Download> slow_download(const fs::path& target) {
    auto d = dl::start(nginx_.base() + "/slow/song.flac", target, std::nullopt, {});
    // Recorded before the wait, so the destructor cancels it even if no byte arrives in time.
    started_.push_back(d);
    EXPECT_TRUE(d->wait_for(1, deadline)) << target;
    return d;
  }

  // No download reaches the maximum byte count, so the first wait lasts until the download ends or
  // the deadline passes, and its result says nothing useful. The real check follows: the registry
  // must no longer return a download for this target.
  static void wait_end(const std::shared_ptr<dl::Download>& d) {
    (void)d->wait_for(std::numeric_limits<std::uint64_t>::max(), deadline);
    EXPECT_TRUE(kal::test::wait_until([&] { return dl::get(d->target) == nullptr; }, deadline));
  }

  // The order of these members matters: www_ is made from dir_, and nginx_ uses both. Destruction
  // runs in reverse, so the server goes before its files.
  kal::test::TempDir dir_;
  const fs::path www_ = make_www(dir_.path());
  kal::test::Nginx nginx_;
  std::vector<std::shared_ptr<dl::Download>> started_;
};

// The hint is the extension in lower case. A leading dot alone makes no extension, and a dot in a
// folder name does not count. "track." gives an empty hint, which differs from none. A file name
// that is not valid UTF-8 gives none, even with a readable extension after it.
TEST(StreamHint, ExtensionOfTheLocalFile) {
  const struct {
    const char* file;
    std::optional<std::string> hint;
  } cases[] = {
      {"/c/1/Piste.FLAC", "flac"}, {"/c/1/.hidden", std::nullopt}, {"/c/1/track", std::nullopt},
      {"/c/1/track.", ""},         {"/c/1/a.b.Mp3", "mp3"},        {"/c/1/..x", "x"},
      {"/c.d/1/track", std::nullopt}, {"/c/1/\xff.flac", std::nullopt}, {"/c/1/é.Ogg", "ogg"},
  };
  for (const auto& c : cases) EXPECT_EQ(stream::extension_hint(c.file), c.hint) << c.file;
}

TEST_F(StreamTest, OpenAnswersByPath) {
  const fs::path cache = stream::cache_root() / "1";
  fs::create_directories(cache);
  std::ofstream(cache / "Piste.FLAC", std::ios::binary) << "fLaC and more";
  stream::register_("remote://1/_/a", (cache / "Piste.FLAC").string());

  for (const std::string path : {"/music/a.flac", "x remote://1/_/a", "remote:/", "REMOTE://1/_/a", ""}) {
    auto opened = stream::open(path);
    ASSERT_TRUE(opened) << path;
    EXPECT_FALSE(opened->has_value()) << path;
  }
  // A remote path that was never registered is an error, unlike the local paths above.
  auto never = stream::open("remote://1/_/never");
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().kind, dl::IoKind::not_found);
  EXPECT_EQ(never.error().text, "morceau distant non préparé");

  // Two layers are checked: the call succeeded, and it returned a stream.
  auto opened = stream::open("remote://1/_/a");
  ASSERT_TRUE(opened && *opened);
  EXPECT_EQ((*opened)->hint, "flac");
  EXPECT_FALSE((*opened)->growing);
  std::uint8_t head[4] = {};
  // read_at returns the number of bytes read, and the comparison below uses that count, so a short
  // read fails it.
  auto got = (*opened)->source->read_at(0, head, 4);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head), *got), "fLaC");
  EXPECT_EQ((*opened)->source->size(), 13u);

  // Deleted by hand: still registered, and the open fails as the file's.
  fs::remove(cache / "Piste.FLAC");
  // cached() answers from the registry without looking at the disk, so a path it returns may no
  // longer exist.
  EXPECT_EQ(stream::cached("remote://1/_/a"), (cache / "Piste.FLAC").string());
  auto missing = stream::open("remote://1/_/a");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, dl::IoKind::not_found);
  // Both failures have the kind not_found; the file name in the text tells a lost file from a
  // track that was never prepared.
  EXPECT_NE(missing.error().text.find("Piste.FLAC"), std::string::npos) << missing.error().text;
  EXPECT_EQ(stream::cached("remote://1/_/b"), std::nullopt);
  EXPECT_EQ(stream::cached("/music/a.flac"), std::nullopt);
}

TEST_F(StreamTest, AFileRegisteredWhileItDownloadsOpensAsItGrows) {
  const fs::path target = stream::cache_root() / "1" / "song.flac";
  auto d = slow_download(target);
  // Registered under its final name while the bytes are still going to the partial file; open()
  // has to find the running download by its target.
  stream::register_("remote://1/_/song", target.string());
  auto opened = stream::open("remote://1/_/song");
  ASSERT_TRUE(opened && *opened) << (opened ? "" : opened.error().text);
  EXPECT_TRUE((*opened)->growing);
  EXPECT_EQ((*opened)->hint, "flac");
  // A read past the bytes written waits for them.
  const std::uint64_t ahead = d->progress().first + 20'000;
  std::vector<std::uint8_t> bytes(16);
  auto got = (*opened)->source->read_at(ahead, bytes.data(), bytes.size());
  ASSERT_TRUE(got) << got.error();
  // Both sides must have the same length, so the read has to deliver all 16 bytes, and from the
  // right offset.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data()), *got),
            kal::test::read_file(www_ / "song.flac").substr(ahead, 16));
}

TEST_F(StreamTest, RecentKeepsTheThreeNewestFiles) {
  const struct {
    const char* remote;
    const char* file;
    std::vector<std::string> recent;
  } steps[] = {
      {"remote://1/_/a", "/c/a", {"/c/a"}},
      {"remote://1/_/b", "/c/b", {"/c/a", "/c/b"}},
      {"remote://1/_/c", "/c/c", {"/c/a", "/c/b", "/c/c"}},
      {"remote://1/_/d", "/c/d", {"/c/b", "/c/c", "/c/d"}},      // the first drops out
      {"remote://1/_/b", "/c//./b", {"/c/c", "/c/d", "/c//./b"}},  // the same file moves to the end
      {"remote://1/_/c", "/c/e", {"/c/d", "/c//./b", "/c/e"}},     // a second file of one path
  };
  // The steps build on one another in a single registry, so their order matters. Files are
  // compared as paths: "/c//./b" matches "/c/b", moves to the end and replaces the old spelling.
  // The last step gives a known remote path a new file, which counts as a new entry and pushes out
  // "/c/c".
  for (const auto& s : steps) {
    stream::register_(s.remote, s.file);
    EXPECT_EQ(recent(), s.recent) << s.remote << " " << s.file;
    EXPECT_EQ(stream::cached(s.remote), s.file);
  }
  // Dropping out of RECENT does not unregister a track: "/c/a" left the list at the fourth step
  // and is still found.
  EXPECT_EQ(stream::cached("remote://1/_/a"), "/c/a");
}

TEST_F(StreamTest, TouchSetsOnlyTheModificationTime) {
  const fs::path file = dir_.path() / "cached.mp3";
  sparse(file, 10, 1'000'000);
  stream::touch(file);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 1'000'000);
  // The access time keeps the value planted by sparse(), so touch() writes one time and leaves the
  // other.
  EXPECT_EQ(st.st_atim.tv_sec, 1'000'000);
  EXPECT_EQ(fs::file_size(file), 10u);

  // A missing file is ignored and not created, unlike with the shell command of that name.
  stream::touch(dir_.path() / "missing.mp3");
  EXPECT_FALSE(fs::exists(dir_.path() / "missing.mp3"));
}

TEST_F(StreamTest, AbandonOthersCancelsOnlyOtherStreamDownloads) {
  const fs::path cache = stream::cache_root() / "1";
  auto kept = slow_download(cache / "kept.flac");
  auto other = slow_download(cache / "other.flac");
  // Lies under the offline root, so it is a copy to keep and not a stream, although it is
  // registered in the same way.
  auto offline = slow_download(stream::offline_root() / "1" / "copy.flac");
  stream::register_("remote://1/_/kept", kept->target.string());
  stream::register_("remote://1/_/other", other->target.string());
  stream::register_("remote://1/_/copy", offline->target.string());

  kal::test::LogLines log;
  stream::abandon_others("remote://1//_/./kept");  // the kept path as a path
  // Cancelling is a request to a running download; its error and the removal of its partial file
  // can be checked once it has ended.
  wait_end(other);
  EXPECT_EQ(other->snapshot().error, "téléchargement annulé");
  EXPECT_FALSE(fs::exists(other->partial));
  EXPECT_TRUE(log.contains("Téléchargement abandonné : " + other->target.string()));
  EXPECT_NE(dl::get(kept->target), nullptr);
  EXPECT_NE(dl::get(offline->target), nullptr);
  EXPECT_FALSE(kept->cancelled.load());
  EXPECT_FALSE(offline->cancelled.load());
  // Abandoning stops the download but leaves the registration, so the path still maps to a file
  // that was never completed.
  EXPECT_EQ(stream::cached("remote://1/_/other"), other->target.string());
}

// The prune over sparse files: each case plants files (size, mtime), sets
// RECENT, and lists the files left.
TEST_F(StreamTest, PruneKeepsTheCacheWithinTwoGibibytes) {
  const fs::path root = stream::cache_root();
  struct File {
    std::string name;
    std::uint64_t size;
    std::int64_t mtime;
  };
  // The limit is inclusive: 1 + 1/2 + 1/2 GiB is left alone, and one byte more costs the oldest
  // file. A file in RECENT is skipped even when it is the oldest. With three spared files of 1 GiB
  // each, the 10-byte file goes although it is the newest, and the cache stays at 3 GiB. Spellings
  // such as "1//b" still protect the file.
  const struct {
    const char* what;
    std::vector<File> files;
    std::vector<std::string> recent;
    std::vector<std::string> left;
  } cases[] = {
      {"exactly the limit",
       {{"1/a", GiB, 100}, {"2/b", GiB / 2, 200}, {"2/c/d", GiB / 2, 300}},
       {},
       {"1/a", "2/b", "2/c/d"}},
      {"one byte over: the oldest goes",
       {{"1/a", GiB, 100}, {"2/b", GiB / 2, 200}, {"2/c/d", GiB / 2 + 1, 300}},
       {},
       {"2/b", "2/c/d"}},
      {"the oldest spared: the next goes",
       {{"1/a", GiB, 100}, {"2/b", GiB / 2, 200}, {"2/c/d", GiB / 2 + 1, 300}},
       {"1/a"},
       {"1/a", "2/c/d"}},
      {"RECENT spared above the limit",
       {{"1/a", GiB, 100}, {"1/b", GiB, 200}, {"1/c", GiB, 300}, {"1/d", 10, 400}},
       {"1/a", "1//b", "1/./c"},
       {"1/a", "1/b", "1/c"}},
      {"a stale partial goes below the limit", {{"1/x.mp3.part", 10, 100}, {"1/x.mp3", 10, 100}}, {}, {"1/x.mp3"}},
      {"\".part\" is a file",
       {{"1/.part", GiB, 100}, {"1/b", GiB, 200}, {"1/c", 10, 300}},
       {},
       {"1/b", "1/c"}},
      {"the epoch first", {{"1/a", GiB, 100}, {"1/b", GiB, 0}, {"1/c", 10, 300}}, {}, {"1/a", "1/c"}},
      {"no cache at all", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty cache and registry, so the cases do not depend on their
    // order.
    fs::remove_all(root);
    reset_registry();
    for (const File& f : c.files) {
      sparse(root / f.name, f.size, f.mtime);
      if (f.name.ends_with(".part")) continue;
      std::lock_guard lock(stream::PREPARED().mutex);
      // Written straight into the map because register_() would also add the file to RECENT and so
      // protect it from the prune.
      stream::PREPARED().files["remote://9/_/" + f.name] = (root / f.name).string();
    }
    {
      std::lock_guard lock(stream::RECENT().mutex);
      for (const auto& r : c.recent) stream::RECENT().files.push_back((root / r).string());
    }
    stream::prune();
    std::vector<std::string> left;
    // Iterating over a missing folder would throw, and the case without a cache leaves none.
    if (fs::exists(root))
      for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) left.push_back(fs::relative(e.path(), root).string());
    // Directory order is unspecified, while the expected lists are sorted.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    // A deleted file leaves PREPARED: its track is prepared again.
    for (const File& f : c.files) {
      if (f.name.ends_with(".part")) continue;
      const bool kept = std::find(left.begin(), left.end(), f.name) != left.end();
      EXPECT_EQ(stream::cached("remote://9/_/" + f.name).has_value(), kept) << f.name;
    }
  }
}

// Links are counted with their own size and never followed.
TEST_F(StreamTest, PruneFollowsNoLink) {
  const fs::path root = stream::cache_root();
  const fs::path outside = dir_.path() / "outside";
  sparse(outside / "big", 3 * GiB, 50);
  sparse(root / "1" / "a", GiB, 100);
  sparse(root / "1" / "b", GiB + 1, 200);
  // Following this link would reach "big", whose time of 50 makes it the oldest file and the first
  // to go.
  fs::create_directory_symlink(outside, root / "1" / "folder");
  // Counted with its target's 3 GiB, this link would push the cache over the limit even without
  // "a", and "b" would go too. Counted as itself, the total is just over 2 GiB and removing "a" is
  // enough.
  fs::create_symlink(outside / "big", root / "1" / "link");
  stream::prune();
  EXPECT_TRUE(fs::exists(outside / "big"));
  EXPECT_EQ(fs::file_size(outside / "big"), 3 * GiB);
  EXPECT_FALSE(fs::exists(root / "1" / "a"));
  EXPECT_TRUE(fs::exists(root / "1" / "b"));
  EXPECT_TRUE(fs::is_symlink(root / "1" / "folder"));
  EXPECT_TRUE(fs::is_symlink(root / "1" / "link"));
}

// A partial file that a download writes is neither counted nor deleted.
TEST_F(StreamTest, PruneLeavesARunningDownloadAlone) {
  const fs::path root = stream::cache_root();
  auto d = slow_download(root / "1" / "x.mp3");
  ASSERT_TRUE(fs::exists(d->partial));
  // These two files make exactly 2 GiB. If the partial file were counted, its first byte would
  // exceed the limit and "old" would be deleted.
  sparse(root / "1" / "old", GiB, 100);
  sparse(root / "1" / "new", GiB, 200);
  stream::prune();
  EXPECT_TRUE(fs::exists(d->partial));
  EXPECT_TRUE(fs::exists(root / "1" / "old"));
  EXPECT_FALSE(d->cancelled.load());
  EXPECT_FALSE(d->snapshot().error);
}

TEST_F(StreamTest, ClearingAMissingServerLogsNothing) {
  kal::test::LogLines log;
  stream::clear_server(42);
  stream::clear_server(0);
  // A fragment of the failure message that the immutable folder test expects in full. A folder
  // that was never there is no failure.
  EXPECT_FALSE(log.contains("non effac"));
  EXPECT_FALSE(fs::exists(stream::cache_root() / "42"));
}

// The removed account's running stream and offline downloads are cancelled
// and both its folders go for good; another account keeps all it has.
TEST_F(StreamTest, ClearingAServerCancelsItsDownloadsAndRemovesBothFolders) {
  const fs::path cache = stream::cache_root(), offline = stream::offline_root();
  auto streaming = slow_download(cache / "2" / "s.flac");
  auto copying = slow_download(offline / "2" / "album" / "o.flac");
  auto other = slow_download(cache / "3" / "t.flac");
  sparse(cache / "2" / "done.flac", 100, 100);
  sparse(cache / "3" / "kept.flac", 100, 100);
  sparse(offline / "3" / "kept.flac", 100, 100);
  // Four registrations with room for three in RECENT: "s" has dropped out of the list when the
  // account is cleared, so its entry must be found in PREPARED itself.
  stream::register_("remote://2/_/s", streaming->target.string());
  stream::register_("remote://2/_/done", (cache / "2" / "done.flac").string());
  stream::register_("remote://3/_/kept", (cache / "3" / "kept.flac").string());
  stream::register_("remote://2/_/o", copying->target.string());

  kal::test::LogLines log;
  stream::clear_server(2);
  for (const auto& d : {streaming, copying}) {
    wait_end(d);
    EXPECT_EQ(d->snapshot().error, "téléchargement annulé") << d->target;
  }
  EXPECT_FALSE(fs::exists(cache / "2"));
  EXPECT_FALSE(fs::exists(offline / "2"));
  EXPECT_EQ(stream::cached("remote://2/_/s"), std::nullopt);
  EXPECT_EQ(stream::cached("remote://2/_/done"), std::nullopt);
  EXPECT_EQ(stream::cached("remote://2/_/o"), std::nullopt);
  EXPECT_EQ(stream::cached("remote://3/_/kept"), (cache / "3" / "kept.flac").string());
  // Before the call the list held "done", "kept" and "o"; the two of account 2 are gone and the
  // third stays.
  EXPECT_EQ(recent(), std::vector<std::string>{(cache / "3" / "kept.flac").string()});
  EXPECT_TRUE(fs::exists(cache / "3" / "kept.flac"));
  EXPECT_TRUE(fs::exists(offline / "3" / "kept.flac"));
  EXPECT_NE(dl::get(other->target), nullptr);
  EXPECT_FALSE(other->cancelled.load());
  EXPECT_FALSE(log.contains("non effac"));
}

// A folder that cannot go is tried ten times, then reported once.
TEST_F(StreamTest, ACacheFolderThatStaysIsReportedAfterTenAttempts) {
  const fs::path held = stream::cache_root() / "5" / "held.flac";
  sparse(held, 10, 100);
  sparse(stream::offline_root() / "5" / "copy.flac", 10, 100);
  // The immutable flag keeps even root from deleting the file. Setting it needs privileges and a
  // file system that supports it, hence the skip below.
  const auto chattr = [&](const char* flag) {
    return kal::test::run_process({"/usr/bin/chattr", flag, held.string()}, {"PATH=/usr/bin:/bin"}).status == 0;
  };
  if (!chattr("+i")) GTEST_SKIP() << "no immutable files here";
  kal::test::LogLines log;
  stream::clear_server(5);
  // The lines are taken before chattr runs again, so they cover the clearing alone.
  const auto lines = log.lines();
  // The flag must come off here, or the fixture could not delete its temporary folder.
  EXPECT_TRUE(chattr("-i"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Cache du serveur 5 non effacé : ") != std::string::npos; }),
            1);
  EXPECT_TRUE(fs::exists(held));
  // The cache folder that stays does not stop the offline folder from being removed.
  EXPECT_FALSE(fs::exists(stream::offline_root() / "5"));
}

}  // namespace
