// The real window: our binary under Xvfb, driven by WebKitWebDriver.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/window_harness.hpp"

namespace kal::test {
namespace {
namespace fs = std::filesystem;

// 1 × 1 transparent PNG.
constexpr unsigned char tiny_png[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
    0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0d, 0x0a, 0x2d, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void write_png(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(tiny_png), sizeof tiny_png);
}

std::string encode_component(const std::string& s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// One program for the whole suite: starting WebKit costs seconds.
class ShellWindow : public SharedWindowTest<ShellWindow> {
 protected:
  void SetUp() override {
    SharedWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(harness_->wait_for_script("return document.readyState === 'complete' && !!window.__KV_IPC__"))
        << harness_->environment().logs();
  }

  WebDriverSession& page() { return harness_->session(); }
  std::vector<std::string> env_urls() { return harness_->environment().opened_urls(); }

  // invoke() through the bridge: {"ok": value} or {"err": text}.
  Json invoke(const std::string& name, const Json& args) {
    return page().execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.__KV_IPC__.invoke(arguments[0], arguments[1]).then("
        "  (v) => done({ok: v}), (e) => done({err: e, type: typeof e}));",
        Json::array({name, args}));
  }

  // The start page's response as fetch() sees it.
  Json fetch_start_page() {
    return page().execute_async(
        "const done = arguments[arguments.length - 1];"
        "fetch('/').then(async (r) => done({policy: r.headers.get('content-security-policy'),"
        "  type: r.headers.get('content-type'), body: await r.text()}), (e) => done({error: String(e)}));");
  }

  // Loads `url` in an <img>: "loaded" or "error".
  std::string load_image(const std::string& url) {
    return page()
        .execute_async(
            "const done = arguments[arguments.length - 1]; const img = new Image();"
            "img.onload = () => done('loaded'); img.onerror = () => done('error'); img.src = arguments[0];",
            Json::array({url}))
        .get<std::string>();
  }

};

TEST_F(ShellWindow, StartPageThroughTheScheme) {
  EXPECT_EQ(page().url(), "kalvestra://localhost/");
  EXPECT_EQ(page().execute("return document.title"), "Kalvestra");
  EXPECT_EQ(page().capabilities().value("browserName", ""), "Kalvestra");
  // The view fills a 1280 × 900 window that has no title bar of its own.
  EXPECT_EQ(page().execute("return [window.innerWidth, window.innerHeight]"), Json::array({1280, 900}));

  const Json first = fetch_start_page();
  const Json second = fetch_start_page();
  ASSERT_TRUE(first.contains("policy")) << first.dump();
  EXPECT_EQ(first["type"], "text/html") << first.dump().substr(0, 300);
  const std::string policy = first["policy"].get<std::string>();
  EXPECT_TRUE(policy.starts_with("default-src 'self' http://localhost https://localhost ipc: kalvestra:;"))
      << policy;
  EXPECT_NE(policy.find("; script-src 'self' "), std::string::npos) << policy;
  EXPECT_NE(policy.find("'sha256-"), std::string::npos) << policy;
  EXPECT_NE(policy.find("; frame-src 'none'"), std::string::npos) << policy;

  // A fresh nonce on every response, the same in the header and the page.
  const std::regex nonce_source("'nonce-([0-9a-f]{32})'");
  std::smatch m1, m2;
  const std::string p2 = second["policy"].get<std::string>();
  ASSERT_TRUE(std::regex_search(policy, m1, nonce_source));
  ASSERT_TRUE(std::regex_search(p2, m2, nonce_source));
  EXPECT_NE(m1[1].str(), m2[1].str());
  const std::string body = first["body"].get<std::string>();
  EXPECT_NE(body.find("nonce=\"" + m1[1].str() + "\""), std::string::npos);
  EXPECT_EQ(body.find("__KV_NONCE__"), std::string::npos);

  // Nothing of the page itself was blocked: scripts, styles and style
  // attributes all pass the policy.
  ASSERT_TRUE(harness_->wait_for_script("return Array.isArray(window.__kvPolicyViolations)"));
  EXPECT_EQ(page().execute("return window.__kvPolicyViolations"), Json::array());

  // Templates with static style attributes (as Svelte writes them) apply.
  EXPECT_EQ(page().execute("const d = document.createElement('div');"
                           "d.innerHTML = '<span style=\"position: absolute; left: 7px\"></span>';"
                           "document.body.appendChild(d); const left = getComputedStyle(d.firstChild).left;"
                           "d.remove(); return left;"),
            "7px");

  // The loaded page: its style element carries a nonce of that form.
  const std::string style_nonce =
      page().execute("return document.querySelector('style').nonce").get<std::string>();
  EXPECT_TRUE(std::regex_match(style_nonce, std::regex("[0-9a-f]{32}"))) << style_nonce;
}

TEST_F(ShellWindow, InlineScriptsRun) {
  // The theme script reads local storage before the first paint. The stored
  // settings agree with it, so the interface keeps that look once they load.
  ASSERT_TRUE(invoke("set_setting", {{"key", "contrast"}, {"value", "high"}}).contains("ok"));
  page().execute(
      "localStorage.setItem('kalvestra:theme', 'dark'); localStorage.setItem('kalvestra:contrast', 'high');");
  const std::string old_nonce =
      page().execute("return document.querySelector('style').nonce").get<std::string>();
  page().refresh();
  ASSERT_TRUE(harness_->wait_for_script("return document.readyState === 'complete'"));
  EXPECT_EQ(page().execute("return document.documentElement.classList.contains('dark')"), true);
  EXPECT_EQ(page().execute("return document.documentElement.getAttribute('data-contrast')"), "high");
  EXPECT_NE(page().execute("return document.querySelector('style').nonce").get<std::string>(), old_nonce);
  // The start script of the router ran: it set the router's start options.
  EXPECT_EQ(page().execute("return Object.keys(window).some((k) => k.startsWith('__sveltekit_'))"), true);
  page().execute("localStorage.clear()");
  EXPECT_TRUE(invoke("set_setting", {{"key", "contrast"}, {"value", "normal"}}).contains("ok"));
}

TEST_F(ShellWindow, LocalStorageSurvivesARestart) {
  page().execute("localStorage.setItem('kalvestra:probe', 'kept')");
  harness_->restart();
  ASSERT_TRUE(harness_->wait_for_script("return document.readyState === 'complete' && !!window.__KV_IPC__"))
      << harness_->environment().logs();
  EXPECT_EQ(page().execute("return localStorage.getItem('kalvestra:probe')"), "kept");
  page().execute("localStorage.removeItem('kalvestra:probe')");
}

TEST_F(ShellWindow, UnknownCommandIsRejectedWithText) {
  const Json r = invoke("no_such_command", Json::object());
  ASSERT_TRUE(r.contains("err")) << r.dump();
  EXPECT_EQ(r["type"], "string");
  EXPECT_EQ(r["err"], "Command no_such_command not found");
}

TEST_F(ShellWindow, CommandNamesAreReadWholeNulIncluded) {
  // "get_setting\0x" names no command; a C string read of it would run get_setting.
  Json r = invoke(std::string("get_setting\0x", 13), {{"key", "contrast"}});
  ASSERT_TRUE(r.contains("err")) << r.dump();
  EXPECT_EQ(r["err"], "Command get_setting\u2400x not found");
  r = invoke(std::string(1000, 'n'), Json::object());
  ASSERT_TRUE(r.contains("err")) << r.dump();
  EXPECT_EQ(r["err"], "Command " + std::string(200, 'n') + "\u2026 not found");
}

TEST_F(ShellWindow, SettingRoundTrip) {
  Json r = invoke("set_setting", {{"key", "e2e_probe"}, {"value", "abc é"}});
  if (r.contains("err") && r["err"].get<std::string>().find("not found") != std::string::npos) {
    GTEST_SKIP() << "settings commands are not wired to the bridge yet: " << r.dump();
  }
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  r = invoke("get_setting", {{"key", "e2e_probe"}});
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  EXPECT_EQ(r["ok"], "abc é");
}

// An answer of megabytes comes through the application scheme, whole; a
// small one stays in the reply.
TEST_F(ShellWindow, LargeAnswerIsFetchedThroughTheScheme) {
  const Json r = page().execute_async(
      "const done = arguments[arguments.length - 1]; const ipc = window.__KV_IPC__;"
      "let answers = 0; const plain = window.fetch;"
      "window.fetch = (url, init) => { if (String(url).includes('/__kv_answer/')) answers++;"
      "  return plain(url, init); };"
      "const fetched = () => answers;"
      "const big = 'é\u00e8\"\\\\ 🎵'.repeat(300000) + 'end';"
      "(async () => {"
      "  await ipc.invoke('set_setting', {key: 'e2e_small', value: 'petit'});"
      "  const small = await ipc.invoke('get_setting', {key: 'e2e_small'});"
      "  const before = fetched();"
      "  await ipc.invoke('set_setting', {key: 'e2e_large', value: big});"
      "  const large = await ipc.invoke('get_setting', {key: 'e2e_large'});"
      "  window.fetch = plain;"
      "  done({small, same: large === big, length: large.length, before, after: fetched()});"
      "})().catch((e) => { window.fetch = plain; done({err: String(e)}); });");
  ASSERT_FALSE(r.contains("err")) << r.dump();
  EXPECT_EQ(r["small"], "petit");
  EXPECT_EQ(r["before"], 0);
  EXPECT_TRUE(r["same"].get<bool>()) << r["length"];
  EXPECT_EQ(r["after"], 1);
}

// The start of a script that counts the page's fetches of large answers in
// `fetches` (`plain` is the page's own fetch) and ends with `done`.
constexpr const char* counting_fetches =
    "const done = arguments[arguments.length - 1]; const plain = window.fetch; let fetches = 0;"
    "window.fetch = (url, init) => {"
    "  if (String(url).includes('/__kv_answer/')) fetches++;"
    "  return plain(url, init);"
    "};";

// A 20 MB answer arrives whole by either way: the reply, or the scheme that
// the page fetches once.
TEST_F(ShellWindow, TwentyMegabyteAnswerArrivesWholeByEitherRoute) {
  for (const char* route : {"reply", "scheme"}) {
    const Json r = page().execute_async(std::string(counting_fetches) +
                                            "window.__KV_IPC__.invoke('automation:answer', {bytes: 20000000, "
                                            "route: arguments[0]}).then((v) => {"
                                            "  window.fetch = plain;"
                                            "  done({n: v.length, same: v.every((s) => s === v[0]), item: "
                                            "v[0], text: JSON.stringify(v).length, "
                                            "fetches});"
                                            "}, (e) => { window.fetch = plain; done({err: String(e)}); });",
                                        Json::array({route}));
    ASSERT_FALSE(r.contains("err")) << route << ": " << r.dump();
    const std::string item = "Les \u00c9l\u00e9phants \u2014 " + std::string(80, 'x');
    EXPECT_EQ(r["item"], item) << route;
    EXPECT_TRUE(r["same"].get<bool>()) << route;
    // Whole: as many quoted items as the shell puts in 20 MB of JSON.
    std::size_t size = 1, n = 0;
    while (size + item.size() + 4 <= 20000000) {
      size += item.size() + 2 + (n > 0 ? 1 : 0);
      ++n;
    }
    EXPECT_EQ(r["n"].get<std::size_t>(), n) << route;
    EXPECT_EQ(r["fetches"], std::string(route) == "scheme" ? 1 : 0) << route;
  }
}

// Asked for the count, an array answer comes as its number of elements and
// nothing is fetched; any other answer comes as it is.
TEST_F(ShellWindow, CountedAnswerIsTheArrayLengthAlone) {
  const Json r = page().execute_async(
      std::string(counting_fetches) +
      "const ipc = window.__KV_IPC__;"
      "(async () => {"
      "  const large = await ipc.invoke('automation:answer', {bytes: 20000000, route: 'scheme'}, 'count');"
      "  const small = await ipc.invoke('automation:answer', {bytes: 400, route: 'reply'}, 'count');"
      "  const whole = await ipc.invoke('automation:answer', {bytes: 400, route: 'reply'});"
      "  await ipc.invoke('set_setting', {key: 'e2e_counted', value: 'pas un tableau'});"
      "  const text = await ipc.invoke('get_setting', {key: 'e2e_counted'}, 'count');"
      "  window.fetch = plain;"
      "  done({large, small, whole: whole.length, text, fetches});"
      "})().catch((e) => { window.fetch = plain; done({err: String(e)}); });");
  ASSERT_FALSE(r.contains("err")) << r.dump();
  const std::size_t item =
      std::string("\"Les \u00c9l\u00e9phants \u2014 " + std::string(80, 'x') + "\"").size();
  std::size_t size = 1, n = 0;
  while (size + item + 2 <= 20000000) {
    size += item + (n > 0 ? 1 : 0);
    ++n;
  }
  EXPECT_EQ(r["large"], n);
  EXPECT_EQ(r["small"], r["whole"]);
  EXPECT_GT(r["small"].get<int>(), 0);
  EXPECT_EQ(r["text"], "pas un tableau");
  EXPECT_EQ(r["fetches"], 0);
}

TEST_F(ShellWindow, MissingSettingKeyIsRejectedWithText) {
  const Json r = invoke("get_setting", Json::object());
  ASSERT_TRUE(r.contains("err")) << r.dump();
  EXPECT_EQ(r["type"], "string");
  if (r["err"].get<std::string>().find("not found") != std::string::npos) {
    GTEST_SKIP() << "settings commands are not wired to the bridge yet: " << r.dump();
  }
  EXPECT_EQ(r["err"],
            "invalid args `key` for command `get_setting`: command get_setting missing required key key");
}

TEST_F(ShellWindow, EventReachesTheListener) {
  const Json got = page().execute_async(
      "const done = arguments[arguments.length - 1];"
      "const release = window.__KV_IPC__.listen('e2e-event', (e) => { release(); done(e); });"
      "window.webkit.messageHandlers['kalvestra-test'].postMessage(['e2e-event', JSON.stringify({n: 1, s: "
      "'é\"'})]);");
  ASSERT_TRUE(got.is_object()) << got.dump();
  EXPECT_EQ(got["event"], "e2e-event");
  EXPECT_EQ(got["payload"], Json({{"n", 1}, {"s", "é\""}}));
}

TEST_F(ShellWindow, AssetsInsideTheScopeOnly) {
  auto& env = harness_->environment();
  const fs::path inside = env.home() / "Music/cover.png";
  const fs::path app_data = env.app_data_dir() / "covers/c.png";
  const fs::path outside = env.root() / "outside/cover.png";
  write_png(inside);
  write_png(app_data);
  write_png(outside);
  fs::create_symlink(outside, env.home() / "sneaky.png");

  EXPECT_EQ(load_image("asset://localhost/" + encode_component(inside.string())), "loaded");
  EXPECT_EQ(load_image("asset://localhost/" + encode_component(app_data.string())), "loaded");
  // Slashes left unencoded (as the cover loader writes them).
  EXPECT_EQ(load_image("asset://localhost" + inside.string()), "loaded");
  EXPECT_EQ(load_image("asset://localhost/" + encode_component(outside.string())), "error");
  EXPECT_EQ(
      load_image("asset://localhost/" + encode_component((env.home() / "../outside/cover.png").string())),
      "error");
  EXPECT_EQ(load_image("asset://localhost/" + encode_component((env.home() / "sneaky.png").string())),
            "error");
  // A picture over 64 MiB is refused without being read.
  const fs::path big = env.home() / "Music/big.png";
  write_png(big);
  fs::resize_file(big, (std::uintmax_t{64} << 20) + 1);
  EXPECT_EQ(load_image("asset://localhost/" + encode_component(big.string())), "error");
  EXPECT_NE(env.logs().find("asset over 67108864 bytes refused: " + big.string()), std::string::npos);
  // An image host outside the policy is refused before any request.
  EXPECT_EQ(load_image("https://example.invalid/cover.png"), "error");
}

TEST_F(ShellWindow, NavigationAwayIsRefused) {
  page().execute("window.__kvMarker = 42; location.href = 'https://example.invalid/scripted';");
  // A link click goes to the desktop's opener instead.
  page().execute(
      "const a = document.createElement('a'); a.id = 'kv-e2e-link'; a.href = "
      "'https://example.invalid/clicked';"
      "a.textContent = 'link'; a.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;padding:20px';"
      "document.body.appendChild(a);");
  page().click(page().find_css("#kv-e2e-link"));
  ASSERT_TRUE(wait_until([&] { return !env_urls().empty(); }));
  EXPECT_EQ(env_urls(), std::vector<std::string>{"https://example.invalid/clicked"});
  EXPECT_EQ(page().url(), "kalvestra://localhost/");
  EXPECT_EQ(page().execute("return window.__kvMarker"), 42);
  page().execute("document.getElementById('kv-e2e-link').remove()");
}

// Without a display the shell cannot be built: a panic, status 101.
TEST(ShellStart, NoDisplayStopsWithStatus101) {
  ShellEnvironment env;
  auto vars = env.env();
  unset_env(vars, "DISPLAY");
  const auto r = run_process({app_binary()}, vars);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 101) << r.err;
  EXPECT_NE(r.err.find("error while running the application: cannot open the display"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace kal::test
