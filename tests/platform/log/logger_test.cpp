/*
 * Runs the log_probe program as a child process and compares what reached its standard output, its
 * standard error and the log file. Probe gives a test its own temporary home and environment, so
 * log state lives on disk there and is shared only by runs of the same Probe. Actions such as
 * "warn:kalvestra:text" travel as command-line arguments. Where exact lines matter, bodies strips
 * the timestamps first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/process.hpp"

namespace fs = std::filesystem;
using kal::test::read_file;
using kal::test::run_process;

namespace {

const std::string probe = KAL_BINARY_DIR "/tests/log_probe";

// Members are initialised in the order declared, and env is built from home.path(), so home has to
// stay first.
struct Probe {
  kal::test::TempDir home;
  std::vector<std::string> env = kal::test::isolated_env(home.path());
  fs::path log_dir() const { return home.path() / ".local/share/com.zembraloque.kalvestra/logs"; }
  fs::path log_file() const { return log_dir() / "kalvestra.log"; }
  // Takes the list by value, so that the program path can go in front without changing the
  // caller's list. With {} the probe gets no action and just starts its logger.
  kal::test::ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), probe);
    return run_process(args, env);
  }
};

// Lines of a text without the timestamps, which are checked once below.
std::vector<std::string> bodies(const std::string& text) {
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline gives npos here, and substr cuts the huge length down to what
    // is left. So "a\nb" gives "a" and "b", while "a\n" gives only "a", as start then equals the
    // size.
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    out.push_back(std::regex_replace(line, stamp, ""));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST(Logger, FirstStartCreatesPrivateDirectoryAndFile) {
  Probe p;
  auto r = p.run({});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st{};
  ASSERT_EQ(stat(p.log_dir().c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: the owner alone may enter the
  // folder or read the file.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(p.log_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = read_file(p.log_file());
  // regex_match has to cover the whole text and a dot does not match a newline, so this also
  // proves that the file holds exactly one line.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[INFO\] Logger initialisé → .*kalvestra\.log\n)")))
      << text;
  EXPECT_EQ(r.out, text);
  EXPECT_EQ(r.err, "");
}

TEST(Logger, WritersAndFilters) {
  struct Case {
    std::string action;
    bool on_stdout, on_stderr, in_file;
    std::string line;
  };
  // The program's own info and warnings go to standard output and its errors to standard error,
  // with a copy in the file. ffmpeg is kept from warnings up and in the file only, while gdbus,
  // curl and pulse are dropped even at error level.
  const std::vector<Case> cases = {
      {"info:kalvestra::x:une info", true, false, true, "[INFO] une info"},
      {"warn:kalvestra:un avertissement", true, false, true, "[WARN] un avertissement"},
      {"error:kalvestra:une erreur", false, true, true, "[ERROR] une erreur"},
      {"debug:kalvestra:du débogage", false, false, false, "[DEBUG] du débogage"},
      {"trace:kalvestra:une trace", false, false, false, "[TRACE] une trace"},
      {"warn:ffmpeg::mp3:décodeur", false, false, true, "[WARN] décodeur"},
      {"error:ffmpeg:décodeur en erreur", false, false, true, "[ERROR] décodeur en erreur"},
      {"info:ffmpeg:décodeur bavard", false, false, false, "[INFO] décodeur bavard"},
      {"error:gdbus::conn:bus", false, false, false, "[ERROR] bus"},
      {"error:curl:client", false, false, false, "[ERROR] client"},
      {"error:pulse::proto:son", false, false, false, "[ERROR] son"},
      {"glib:Gtk:un widget", true, false, true, "[WARN] un widget"},
      {"glib-message:Gtk:un message", true, false, true, "[INFO] un message"},
      {"glib-info:VIPS:threadpool completed", false, false, false, "[INFO] threadpool completed"},
      {"ffmpeg:flux abîmé", false, false, true, "[WARN] flux abîmé"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // A new home for each row, so that a line left by an earlier row cannot be found in the file.
    Probe p;
    auto r = p.run({c.action});
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = bodies(r.out), err = bodies(r.err), file = bodies(read_file(p.log_file()));
    // Looks for one whole line among several, as the logger's own start line is there too.
    auto has = [&](const std::vector<std::string>& lines) {
      return std::find(lines.begin(), lines.end(), c.line) != lines.end();
    };
    EXPECT_EQ(has(out), c.on_stdout);
    EXPECT_EQ(has(err), c.on_stderr);
    EXPECT_EQ(has(file), c.in_file);
  }
}

// alsa-lib's own complaints go to the log (under "alsa"), not to standard
// error.
TEST(Logger, AlsaLibComplaintsAreRouted) {
  Probe p;
  auto r = p.run({"alsa:kal_nowhere"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(Logger, ColoursTheLevelOnATerminal) {
  Probe p;
  kal::test::set_env(p.env, "TERM", "xterm");
  auto r = p.run({"warn:kalvestra:jaune"});
  // Only the level is coloured: 33 switches to yellow and 0 resets before the message begins.
  EXPECT_NE(r.out.find("\x1b[33m[WARN] \x1b[0mjaune\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(p.log_file()).find('\x1b'), std::string::npos);
  // TERM is still xterm from above, so NO_COLOR has to win over it.
  kal::test::set_env(p.env, "NO_COLOR", "1");
  r = p.run({"warn:kalvestra:sans couleur"});
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(Logger, RotatesOnlyPastFiveMebibytes) {
  struct Case {
    std::uintmax_t size;
    bool rotated;
  };
  // The limit is 5 * 1024 * 1024 = 5,242,880 bytes. A file of exactly that size stays, and one
  // byte more rotates it.
  for (Case c : {Case{5'242'880, false}, Case{5'242'881, true}}) {
    SCOPED_TRACE(c.size);
    Probe p;
    // The two streams below are temporaries that close at the end of their statement, so both
    // files are complete on disk before the probe starts.
    fs::create_directories(p.log_dir());
    { std::ofstream(p.log_file()) << std::string(c.size, 'x'); }
    { std::ofstream(p.log_dir() / "kalvestra.log.1") << "older"; }
    ASSERT_EQ(p.run({}).status, 0);
    if (c.rotated) {
      // The full file took the place of the older one, and the new log holds nothing but the start
      // line.
      EXPECT_EQ(fs::file_size(p.log_dir() / "kalvestra.log.1"), c.size);
      EXPECT_EQ(bodies(read_file(p.log_file())).size(), 1u);
    } else {
      EXPECT_EQ(read_file(p.log_dir() / "kalvestra.log.1"), "older");
      // Without rotation the start line is appended, so the file grows past its first size.
      EXPECT_GT(fs::file_size(p.log_file()), c.size);
    }
  }
}

TEST(Logger, RelativeXdgDataHomeFallsBackToHome) {
  Probe p;
  // The XDG base directory rules call for absolute paths, so this value is ignored and the log
  // lands under .local/share in the home.
  kal::test::set_env(p.env, "XDG_DATA_HOME", "relative/data");
  ASSERT_EQ(p.run({}).status, 0);
  EXPECT_TRUE(fs::exists(p.log_file()));
}

TEST(Logger, WithoutALogFileTheProgramGoesOn) {
  Probe p;
  // Only the parent is made, which leaves the name of the log folder free for a plain file that
  // blocks it.
  fs::create_directories(p.log_dir().parent_path());
  { std::ofstream(p.log_dir()) << "a file where the folder should be"; }
  auto r = p.run({"info:kalvestra:nowhere", "error:kalvestra:nowhere either"});
  EXPECT_EQ(r.status, 0);
  // The comparison covers all of standard error: one warning about the logger, and nothing from
  // the error action that follows.
  EXPECT_EQ(r.err, "⚠️ Impossible d'initialiser le logger dans " + p.log_file().string() + "\n");
  EXPECT_EQ(r.out, "");
}

TEST(Logger, PanicReportThenStatus101) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"panic:tout casse"}, "tout casse"},
      {{"thread-panic:dans un fil"}, "dans un fil"},
      {{"panic-int"}, "panique sans message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Probe p;
    auto r = p.run(c.args);
    EXPECT_EQ(r.status, 101);
    std::string file = read_file(p.log_file());
    std::smatch m;
    // Searches rather than matches, as the start line comes first. The groups are the place and
    // the message, and m points into file, which must therefore outlive it.
    ASSERT_TRUE(std::regex_search(file, m, std::regex(R"(\[ERROR\] PANIQUE à (.+) — (.+)\n)"))) << file;
    EXPECT_EQ(m[2].str(), c.message);
    if (c.args[0] != "panic-int") {
      EXPECT_TRUE(std::regex_match(m[1].str(), std::regex(R"(.*log_probe\.cpp:\d+)")));
    }
    // The log line comes first on standard error, then the default report.
    auto report = r.err.find("panicked at");
    EXPECT_NE(r.err.find("PANIQUE à"), std::string::npos);
    EXPECT_LT(r.err.find("PANIQUE à"), report);
  }
}

}  // namespace
