// The per-user configuration file on real files, each test with its own
// HOME; warnings are read back from the program's log file.
#include "core/settings_manager/settings_manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "platform/log/logger.hpp"
#include "support/process.hpp"
#include "support/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using kal::core::settings_manager::Config;
using kal::core::settings_manager::OnLoadError;
using kal::core::settings_manager::SettingsManager;
using kal::test::read_file;

// The log goes to one file for the whole run, in a folder of its own.
class LogEnvironment : public ::testing::Environment {
 public:
  // XDG_DATA_HOME is set only while the logger starts, which sends the log to the temporary
  // folder; afterwards the variable is gone, so the tests do not see it.
  void SetUp() override {
    dir_.emplace();
    setenv("XDG_DATA_HOME", dir_->path().c_str(), 1);
    kal::log::init_logger();
    unsetenv("XDG_DATA_HOME");
  }
  static fs::path log_file() { return dir_->path() / "com.zembraloque.kalvestra" / "logs" / "kalvestra.log"; }

 private:
  // Static so that log_file() works without an instance, and optional so that the folder is made
  // in SetUp rather than during static initialisation.
  static inline std::optional<kal::test::TempDir> dir_;
};
KAL_TEST_ENVIRONMENT(new LogEnvironment);

class ConfigFileTest : public ::testing::Test {
 protected:
  // HOME points to a fresh folder for each test, and USERPROFILE is removed so that it cannot act
  // as the fallback.
  void SetUp() override {
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("USERPROFILE");
    // The log is shared by the whole run, so its present size marks where this test's part starts;
    // new_log() cuts there.
    log_start = fs::file_size(LogEnvironment::log_file());
  }
  void TearDown() override {
    unsetenv("HOME");
    unsetenv("USERPROFILE");
  }
  fs::path folder() const { return home.path() / ".kal-vestra"; }
  fs::path file() const { return folder() / "config.json"; }
  void write(const std::string& content) {
    fs::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << content;
  }
  // The log written since the test began.
  std::string new_log() const { return read_file(LogEnvironment::log_file()).substr(log_start); }
  // The exact text expected in the log for content that cannot be used, with the full path of this
  // test's file.
  std::string warning(const std::string& message) const {
    return "Config illisible (" + file().string() + ") : " + message + " — valeurs par défaut";
  }
  // Sorted because directory iteration has no fixed order. Comparing the whole list also reveals a
  // temporary file left by a save.
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  kal::test::TempDir home;
  std::uintmax_t log_start = 0;
};

const Config defaults{50, std::nullopt};

TEST_F(ConfigFileTest, ContentRules) {
  struct Case {
    const char* content;
    Config expected;
    const char* warning;  // nullptr: read without a warning
  };
  // Valid JSON with a valid volume, so size alone can be the reason for refusing it: the 70000
  // padding characters exceed the 65536-byte limit. The string must outlive the table, which keeps
  // only a pointer to its text.
  const std::string big = R"({"volume_initial":70,"pad":")" + std::string(70000, 'x') + "\"}";
  // The rules behind the rows: the volume is any integer from 0 to 255, so 150 is read but 300 and
  // -1 are not. It is required, while the device may be absent or null in an object. Unknown
  // members are ignored even when repeated, and a nested volume_initial does not count as a
  // duplicate. An array of exactly two elements is read in field order. For text after the end,
  // the first object fills 21 characters, hence the error at column 22.
  const Case cases[] = {
      {R"({"volume_initial":70})", {70, std::nullopt}, nullptr},
      {R"({"volume_initial":0,"device_default":null})", {0, std::nullopt}, nullptr},
      {R"({"volume_initial":255,"device_default":"hw:1,0"})", {255, "hw:1,0"}, nullptr},
      {R"({"volume_initial":150})", {150, std::nullopt}, nullptr},
      {" \n{ \"device_default\" : \"Sortie \\\"A\\\" \\\\ B\", \"volume_initial\" : 9 }\n\t",
       {9, "Sortie \"A\" \\ B"}, nullptr},
      {R"({"volume_initial":70,"other":{"k":1,"k":2},"other":[1],"x":null})", {70, std::nullopt}, nullptr},
      {R"({"volume_initial":70,"x":{"volume_initial":1,"volume_initial":2}})", {70, std::nullopt}, nullptr},
      {R"([70,"hw:0"])", {70, "hw:0"}, nullptr},
      {R"([70,null])", {70, std::nullopt}, nullptr},
      {R"({})", defaults, "missing field `volume_initial`"},
      {R"({"device_default":"hw:0"})", defaults, "missing field `volume_initial`"},
      {R"({"volume_initial":300})", defaults, "invalid value: integer `300`, expected u8"},
      {R"({"volume_initial":-1})", defaults, "invalid value: integer `-1`, expected u8"},
      {R"({"volume_initial":70.5})", defaults, "invalid type: floating point `70.5`, expected u8"},
      {R"({"volume_initial":"70"})", defaults, "invalid type: string \"70\", expected u8"},
      {R"({"volume_initial":70,"device_default":5})", defaults, "invalid type: integer `5`, expected a string"},
      {R"({"volume_initial":70,"volume_initial":71})", defaults, "duplicate field `volume_initial`"},
      {R"({"volume_initial":70,"device_default":"a","device_default":null})", defaults,
       "duplicate field `device_default`"},
      {R"([70])", defaults, "invalid length 1, expected struct Config with 2 elements"},
      {R"([70,null,1])", defaults, "invalid length 3, expected struct Config with 2 elements"},
      {R"([300,null])", defaults, "invalid value: integer `300`, expected u8"},
      {R"([70,false])", defaults, "invalid type: boolean `false`, expected a string"},
      {R"("volume")", defaults, "invalid type: string \"volume\", expected struct Config"},
      {R"({"volume_initial":70}{"volume_initial":71})", defaults,
       "parse error at line 1, column 22: syntax error while parsing value - unexpected '{'; expected end of "
       "input"},
      {R"({"volume_initial":7)", defaults,
       "parse error at line 1, column 20: syntax error while parsing object - unexpected end of input; "
       "expected '}'"},
      {"", defaults,
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected "
       "'[', '{', or a literal"},
      {big.c_str(), defaults, "file larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters so that the oversized case does not flood a failure message.
    SCOPED_TRACE(std::string(c.content).substr(0, 80));
    write(c.content);
    // Earlier cases of this test have logged too; the offset leaves only what this load adds.
    const std::size_t before = new_log().size();
    auto loaded = SettingsManager::load_config();
    // Unusable content is not an error to the caller: load_config succeeds with the defaults and
    // the warning carries the reason.
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, c.expected);
    const std::string logged = new_log().substr(before);
    if (c.warning == nullptr) {
      // The log must not grow at all here, so any other message would fail the case as well.
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_NE(logged.find(warning(c.warning)), std::string::npos) << logged;
      EXPECT_NE(logged.find("[WARN"), std::string::npos) << logged;
    }
  }
}

TEST_F(ConfigFileTest, InvalidUtf8ContentIsUnreadable) {
  // The byte 0xff cannot occur in UTF-8. The JSON is otherwise well formed, so the encoding alone
  // makes it unreadable.
  write(std::string("{\"volume_initial\":70,\"device_default\":\"\xff\"}"));
  EXPECT_EQ(SettingsManager::load_config().value(), defaults);
  // Only the start of the warning is checked; the reason after it is left open.
  EXPECT_NE(new_log().find("Config illisible (" + file().string() + ") : "), std::string::npos);
}

TEST_F(ConfigFileTest, NoFileGivesTheDefaultsSilentlyAndTheFirstSaveCreatesIt) {
  // value() throws if the load failed, so this also checks that a missing file is no error.
  EXPECT_EQ(SettingsManager::load_config().value(), defaults);
  EXPECT_TRUE(fs::is_directory(folder())) << "the folder is made by get_config_file";
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(new_log(), "");
  ASSERT_TRUE(SettingsManager::save_config(defaults));
  // A device that is not set is written as null, not left out.
  EXPECT_EQ(read_file(file()), R"({"volume_initial":50,"device_default":null})");
  EXPECT_EQ(folder_names(), std::vector<std::string>{"config.json"}) << "no temporary file is left";
}

TEST_F(ConfigFileTest, FilesThatCannotBeOpened) {
  struct Case {
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing. Each one
    // creates something at the path that cannot be read as a file.
    void (*make)(const fs::path& file);
    const char* error;
  };
  // Opening a fifo for reading normally blocks until a writer comes, so that row also shows that
  // the load does not hang. The link in the last row names itself, relative to its own folder, so
  // following it never ends.
  const Case cases[] = {
      {"directory", [](const fs::path& f) { fs::create_directory(f); }, "Is a directory"},
      {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "not a regular file"},
      {"link loop", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }, "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(folder());
    c.make(file());
    auto loaded = SettingsManager::load_config();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), c.error);
    EXPECT_EQ(new_log(), "") << "an open error is the caller's, not a warning";
    // Frees the name for the next case. It removes a directory, a fifo or the link itself alike.
    fs::remove_all(file());
  }
}

TEST_F(ConfigFileTest, AFolderNameTakenByAFileFailsLoadAndSave) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load.
  std::ofstream(folder()) << "not a folder";
  auto loaded = SettingsManager::load_config();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Not a directory");
  auto saved = SettingsManager::save_config({70, std::nullopt});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Not a directory");
  // A failed save must not clear the way by removing what stands at the folder's name.
  EXPECT_EQ(read_file(folder()), "not a folder");
}

TEST_F(ConfigFileTest, AnUnreadableFileIsAnOpenError) {
  // Permission bits do not stop root from reading, so the expected error would not appear.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
  write(R"({"volume_initial":70})");
  ASSERT_EQ(::chmod(file().c_str(), 0), 0);
  auto loaded = SettingsManager::load_config();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Permission denied");
}

// Config holds just two members, so an unknown one such as "theme" is lost on the first load and
// save.
TEST_F(ConfigFileTest, SaveWritesOneEscapedLineAndDropsOtherMembers) {
  write(R"({"volume_initial":70,"theme":"dark"})");
  Config config = SettingsManager::load_config().value();
  // A quote, a backslash and a line feed: each must be escaped, which keeps the file on one line,
  // and must come back unchanged on loading.
  config.device_default = "Sortie \"A\" \\ B\n";
  ASSERT_TRUE(SettingsManager::save_config(config));
  EXPECT_EQ(read_file(file()), R"({"volume_initial":70,"device_default":"Sortie \"A\" \\ B\n"})");
  EXPECT_EQ(SettingsManager::load_config().value(), config);
  // Text that is not UTF-8 cannot be written as JSON. The save has to fail before it touches the
  // file, so the former content is still there.
  auto bad = SettingsManager::save_config({1, std::string("\xff")});
  ASSERT_FALSE(bad);
  EXPECT_EQ(read_file(file()), R"({"volume_initial":70,"device_default":"Sortie \"A\" \\ B\n"})");
}

TEST_F(ConfigFileTest, SaveReplacesTheFileWholeAndKeepsItsMode) {
  write(R"({"volume_initial":10,"device_default":null})");
  ASSERT_EQ(::chmod(file().c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  // The open stream keeps the old file's data alive after its name is taken over, so this reader
  // must still get the old text whole, never a mixture.
  std::ifstream held(file());  // a reader that opened the old file
  ASSERT_TRUE(SettingsManager::save_config({20, "hw:2"}));
  struct stat after {};
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed into place, not the old one truncated";
  // The mask keeps the permission bits and drops the file type. The new file must take 0640 from
  // the one it replaces.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string old_content((std::istreambuf_iterator<char>(held)), std::istreambuf_iterator<char>());
  EXPECT_EQ(old_content, R"({"volume_initial":10,"device_default":null})");
  EXPECT_EQ(read_file(file()), R"({"volume_initial":20,"device_default":"hw:2"})");
  EXPECT_EQ(folder_names(), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFileTest, ALinkedFileIsWrittenBesideItsTarget) {
  const fs::path elsewhere = home.path() / "dotfiles";
  fs::create_directories(elsewhere);
  fs::create_directories(folder());
  struct Case {
    const char* name;
    bool target_exists;
  };
  // Both cases run in the same folders, so the target and the link are removed first. fs::remove
  // deletes the link itself, not what it points to.
  for (const Case c : {Case{"existing target", true}, Case{"dangling link", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path target = elsewhere / "kal.json";
    fs::remove(target);
    fs::remove(file());
    if (c.target_exists) std::ofstream(target) << R"({"volume_initial":33})";
    // A relative target is resolved from the link's folder: from .kal-vestra it leads up to the
    // home folder and into dotfiles.
    fs::create_symlink("../dotfiles/kal.json", file());
    // A dangling link counts as a missing file, so the default of 50 is expected instead of an
    // error.
    EXPECT_EQ(SettingsManager::load_config().value().volume_initial, c.target_exists ? 33 : 50);
    ASSERT_TRUE(SettingsManager::save_config({44, std::nullopt}));
    // symlink_status does not follow the link. Renaming a new file onto the link's own name would
    // have turned it into a plain file, so the save must resolve the target first.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file()))) << "the link stays";
    EXPECT_EQ(read_file(target), R"({"volume_initial":44,"device_default":null})");
    EXPECT_EQ(SettingsManager::load_config().value().volume_initial, 44);
  }
}

TEST_F(ConfigFileTest, TheHomeVariables) {
  kal::test::TempDir other;
  kal::test::TempDir cwd;
  // Changes the working directory for the relative cases and restores it on every way out. It is
  // declared after cwd and so destroyed first: the process leaves the folder before that folder's
  // TempDir is destroyed.
  struct Cwd {
    fs::path previous = fs::current_path();
    explicit Cwd(const fs::path& to) { fs::current_path(to); }
    ~Cwd() { fs::current_path(previous); }
  } in_cwd(cwd.path());
  struct Case {
    const char* home;     // nullptr: unset
    const char* profile;  // USERPROFILE; nullptr: unset
    fs::path expected;
  };
  // HOME wins when it is set, and USERPROFILE is used only when HOME is unset. With neither, the
  // path is relative to the working directory. An empty HOME still counts as set: it gives the
  // relative path even though USERPROFILE has a value.
  const Case cases[] = {
      {home.path().c_str(), other.path().c_str(), home.path() / ".kal-vestra" / "config.json"},
      {nullptr, other.path().c_str(), other.path() / ".kal-vestra" / "config.json"},
      {nullptr, nullptr, fs::path(".kal-vestra") / "config.json"},
      {"", other.path().c_str(), fs::path(".kal-vestra") / "config.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    c.profile ? setenv("USERPROFILE", c.profile, 1) : unsetenv("USERPROFILE");
    EXPECT_EQ(SettingsManager::get_config_file(), c.expected);
    // Asking for the path creates the folder as a side effect, so a save right after it finds the
    // folder in place.
    EXPECT_TRUE(fs::is_directory(c.expected.parent_path()));
    ASSERT_TRUE(SettingsManager::save_config({61, std::nullopt}));
    EXPECT_EQ(SettingsManager::load_config().value().volume_initial, 61);
  }
  // Confirms that the relative path was resolved in the working directory and not under one of the
  // home folders.
  EXPECT_TRUE(fs::exists(cwd.path() / ".kal-vestra" / "config.json"));
}

// Each update must load, change and save as one step. If two threads loaded the same value, one
// increment would be lost and the total would fall short.
TEST_F(ConfigFileTest, ConcurrentUpdatesKeepEveryChange) {
  ASSERT_TRUE(SettingsManager::save_config({0, std::nullopt}));
  // 8 × 12 = 96 increments from 0, which stays within the volume's limit of 255.
  constexpr int threads = 8, rounds = 12;
  std::vector<std::thread> workers;
  // Atomic because all the workers add to it.
  std::atomic<int> failures{0};
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        auto r = SettingsManager::update_config([](Config& c) { ++c.volume_initial; }, OnLoadError::keep_file);
        if (!r) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(SettingsManager::load_config().value().volume_initial, threads * rounds);
  // Saves running side by side must not leave temporary files behind either.
  EXPECT_EQ(folder_names(), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFileTest, UpdateFollowsTheCallersLoadRule) {
  const auto set_device = [](Config& c) { c.device_default = "hw:3"; };
  // Unreadable content loads as the defaults: both rules save.
  write("not json");
  // The returned configuration is the one saved: the default volume of 50 with the changed device.
  EXPECT_EQ(SettingsManager::update_config(set_device, OnLoadError::keep_file).value(), (Config{50, "hw:3"}));
  EXPECT_EQ(read_file(file()), R"({"volume_initial":50,"device_default":"hw:3"})");

  // A file that cannot be opened: keep_file writes nothing.
  fs::remove(file());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  auto kept = SettingsManager::update_config(set_device, OnLoadError::keep_file);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), "not a regular file");
  // Still a fifo, so the refused update did not replace it.
  EXPECT_TRUE(fs::is_fifo(file()));
  // start_from_defaults applies the change to the defaults.
  EXPECT_EQ(SettingsManager::update_config(set_device, OnLoadError::start_from_defaults).value(),
            (Config{50, "hw:3"}));
  // The save put a regular file in the fifo's place.
  EXPECT_EQ(read_file(file()), R"({"volume_initial":50,"device_default":"hw:3"})");

  // A save failure is the update's error.
  fs::remove(file());
  // A directory blocks both steps: the load fails and falls back to the defaults, then the save
  // cannot put a file over a directory. With start_from_defaults the load error is passed over, so
  // the error returned is the save's.
  fs::create_directory(file());
  auto failed = SettingsManager::update_config(set_device, OnLoadError::start_from_defaults);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(fs::is_directory(file()));
}

}  // namespace
