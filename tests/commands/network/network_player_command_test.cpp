// The network players' commands through the dispatcher on a real database,
// in a network namespace with a renderer's description served from the
// peer's: the family switches read at start, the restore of the remembered
// renderer (and why it fails), the choice of the output and its settings, a
// choice made while the restore waits, a family switched off.
#include "commands/network/network_player_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "commands/dispatch_call.hpp"
#include "commands/handler/command.hpp"
#include "commands/handler/dispatch.hpp"
#include "commands/handler/families.hpp"
#include "core/network_player/session/session.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "state/app_state.hpp"
#include "support/log_lines.hpp"
#include "support/netns.hpp"
#include "support/process.hpp"
#include "support/service.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

using Json = platform::json::Json;
namespace network = commands::network;

// A renderer's description at /desc.xml after `delay` seconds, and 200 to
// every SOAP action.
constexpr const char* renderer_script = R"PY(
import sys, time, http.server
port, udn, name, delay = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])
desc = f"""<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>
<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><friendlyName>{name}</friendlyName>
<manufacturer>Kal Test</manufacturer><modelName>Fake</modelName><UDN>{udn}</UDN><serviceList>
<service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType><controlURL>/avt</controlURL></service>
</serviceList></device></root>"""
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        time.sleep(delay)
        body = desc.encode()
        self.send_response(200); self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        body = b'<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body/></s:Envelope>'
        self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
http.server.ThreadingHTTPServer(("0.0.0.0", port), H).serve_forever()
)PY";

// The renderer listens inside the second network namespace, which has its own ports, so a fixed
// number cannot clash with a service on the host.
constexpr int renderer_port = 49600;

// The namespace pair is shared by the whole suite, while database, directory and renderer belong
// to one test. The chosen output, the found devices and the two family switches live in
// commands::network for the whole process, so they are reset around each test.
class NetworkPlayerCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pair_ = new NetnsPair;
    // enter_for_program answers with a text, and an empty one counts as success. The outcome is
    // kept in a flag because the check belongs in SetUp, where it fails the test concerned.
    entered_ = pair_->enter_for_program().empty();
  }
  static void TearDownTestSuite() {
    delete pair_;
    pair_ = nullptr;
  }

  void SetUp() override {
    // Where the namespaces cannot be made, the test is skipped, not failed. gtest still runs
    // TearDown after a skip, hence the guards there on the renderer and the pool, which may not
    // exist yet.
    if (!pair_->ready()) GTEST_SKIP() << pair_->error();
    ASSERT_TRUE(entered_);
    state_.pool = open_program_database(dir_.path() / "kalvestra.db");
    script_ = dir_.path() / "renderer.py";
    std::ofstream(script_) << renderer_script;
    // Clears what an earlier test may have left: its output, its devices and its switches. Without
    // this a renderer chosen there would still count as selected here.
    network::apply(std::nullopt);
    network::found().devices.clear();
    network::UPNP_ENABLED = false;
    network::AIRPLAY_ENABLED = false;
  }
  void TearDown() override {
    // Tests that never called serve() have no process to stop.
    if (renderer_.pid() > 0) renderer_.stop();
    network::apply(std::nullopt);
    if (state_.pool) state_.pool->close();
  }

  void serve(const std::string& udn, const std::string& name, double delay = 0) {
    // The arguments follow the order in which the script reads them: port, UDN, name, delay.
    renderer_ = Service(net_.in_second({"/usr/bin/python3", script_.string(), std::to_string(renderer_port), udn,
                                        name, std::to_string(delay)}),
                        {"PATH=/usr/bin:/bin"}, dir_.path() / "renderer.log");
    // Ready once its port answers (the description itself may be slow).
    ASSERT_TRUE(wait_until([&] {
      // The probe runs inside the second namespace, so loopback there is the renderer's own. It
      // only opens a TCP connection and asks for nothing, so it succeeds even while a description
      // would take `delay` seconds.
      return net_.run_in_second({"/usr/bin/python3", "-c",
                                 "import socket; socket.create_connection(('127.0.0.1', " +
                                     std::to_string(renderer_port) + "), 1)"})
                 .status == 0;
    }));
  }
  // The description's address as the program sees it from its side of the pair; the same text is
  // stored as the remembered location.
  std::string location() const {
    return std::string("http://") + NetnsPair::second_ip + ":" + std::to_string(renderer_port) + "/desc.xml";
  }

  // A static table serves the whole suite; the context is made per call on this test's state.
  // Errors are returned, not thrown, which error() relies on.
  Result<std::string> call(std::string name, std::string args = "{}") {
    static const commands::handler::CommandTable table({commands::network_commands()});
    commands::handler::CommandContext context{&state_, nullptr, nullptr};
    return dispatch_call(table, context, std::move(name), std::move(args));
  }
  Json ok(const std::string& name, const std::string& args = "{}") {
    auto r = call(name, args);
    if (!r) throw std::runtime_error(name + ": " + r.error());
    return platform::json::parse(*r).value();
  }
  std::string error(const std::string& name, const std::string& args = "{}") {
    auto r = call(name, args);
    return r ? "answered " + *r : r.error();
  }
  // "(none)" stands for a missing row. The difference from an empty text matters here, since going
  // back to the local output stores empty texts.
  std::string setting(const std::string& key) {
    return text_of(*state_.pool,
                   "SELECT coalesce((SELECT value FROM settings WHERE key = '" + key + "'), '(none)')");
  }
  void set(const std::string& key, const std::string& value) {
    exec(*state_.pool, "INSERT OR REPLACE INTO settings (key, value) VALUES ('" + key + "', '" + value + "')");
  }
  // Plants the two rows that a choice of a renderer leaves behind and that init reads to restore
  // it, so a test can play a previous run without making the choice.
  void remember(const std::string& id, const std::string& where) {
    set("network_player_id", id);
    set("network_player_location", where);
  }

  static inline NetnsPair* pair_ = nullptr;
  static inline bool entered_ = false;
  // Bound when the test object is constructed, which gtest does after SetUpTestSuite, so pair_ is
  // already set.
  NetnsPair& net_ = *pair_;
  TempDir dir_;
  state::AppState state_;
  std::filesystem::path script_;
  Service renderer_;
};

TEST_F(NetworkPlayerCommandTest, OnlyTheExactTextTrueSwitchesAFamilyOn) {
  // A null text means that the row does not exist, as on a first start.
  struct Case {
    const char* upnp;
    const char* airplay;
    bool upnp_on, airplay_on;
  };
  const Case cases[] = {{nullptr, nullptr, false, false},
                        {"1", "TRUE", false, false},
                        {"true", "false", true, false},
                        {" true", "true", false, true}};
  for (const auto& c : cases) {
    // The rows are removed first because a null case writes nothing, and the text of the previous
    // case would otherwise still be read.
    exec(*state_.pool, "DELETE FROM settings WHERE key IN ('network_players', 'airplay')");
    if (c.upnp) set("network_players", c.upnp);
    if (c.airplay) set("airplay", c.airplay);
    // Must switch a family off as well as on: the third case leaves UPnP on and the fourth, with "
    // true", has to turn it off again.
    network::init(state_);
    EXPECT_EQ(network::UPNP_ENABLED.load(), c.upnp_on) << (c.upnp ? c.upnp : "(none)");
    EXPECT_EQ(network::AIRPLAY_ENABLED.load(), c.airplay_on) << (c.airplay ? c.airplay : "(none)");
  }
  // Both off: the search answers at once with nothing, and a choice of an
  // unknown id changes nothing.
  network::UPNP_ENABLED = false;
  // Set by hand because the last case left AirPlay on, and a search with a family on would not be
  // the immediate empty answer wanted here.
  network::AIRPLAY_ENABLED = false;
  EXPECT_EQ(ok("network_players_discover").dump(), "[]");
  EXPECT_EQ(error("network_player_select", R"({"id":"uuid:nobody"})"), "lecteur inconnu : relancez la recherche");
  EXPECT_EQ(setting("network_player_id"), "(none)");
  // The missing argument is refused with a text that names it; only the name is checked, not the
  // wording.
  EXPECT_EQ(error("set_network_players_enabled", "{}").find("enabled") != std::string::npos, true);
}

TEST_F(NetworkPlayerCommandTest, TheRememberedRendererIsRestoredChosenAgainAndLeft) {
  serve("uuid:kal-salon", "Salon");
  set("network_players", "true");
  remember("uuid:kal-salon", location());
  LogLines log;
  network::init(state_);
  // Checked right after init without waiting: the restore has finished by the time init returns.
  EXPECT_TRUE(log.contains("📡 Lecteur réseau retrouvé : Salon"));
  const Json selected = ok("network_player_selected");
  ASSERT_TRUE(selected.is_object()) << selected.dump();
  // Name, manufacturer and model come from the served description. It declares no icon, hence the
  // null.
  EXPECT_EQ(selected.dump(),
            std::string(R"({"id":"uuid:kal-salon","name":"Salon","manufacturer":"Kal Test","model":"Fake",)") +
                R"("icon_url":null,"ip":"10.77.0.2","kind":"upnp"})");

  // A search that does not find it (nothing answers SSDP here) still lists it.
  const Json listed = ok("network_players_discover");
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["id"], "uuid:kal-salon");

  // Chosen again from the list, then the local output.
  EXPECT_EQ(ok("network_player_select", R"({"id":"uuid:kal-salon"})").dump(), "null");
  // Choosing by id works because the search above kept the selected renderer in its list; an id
  // not found there is refused as unknown.
  EXPECT_EQ(setting("network_player_id"), "uuid:kal-salon");
  EXPECT_EQ(setting("network_player_location"), location());
  EXPECT_TRUE(log.contains("📡 Sortie : Salon (upnp, 10.77.0.2)"));
  EXPECT_EQ(ok("network_player_select", R"({"id":null})").dump(), "null");
  EXPECT_EQ(ok("network_player_selected").dump(), "null");
  // The local output is remembered as two empty texts, not by deleting the rows, and init has
  // nothing to restore from them.
  EXPECT_EQ(setting("network_player_id"), "");
  EXPECT_EQ(setting("network_player_location"), "");
  EXPECT_TRUE(log.contains("📡 Sortie : retour au lecteur local"));
}

TEST_F(NetworkPlayerCommandTest, ARestoreThatCannotFindTheRendererKeepsTheLocalOutputAndTheSettings) {
  // A live renderer with another UDN sits at the remembered address. In the first case the
  // description therefore arrives and is valid, and only the identity check can reject it.
  serve("uuid:someone-else", "Autre");
  struct Case {
    const char* name;
    bool upnp, airplay;
    std::string id, where;
    bool logged;
  };
  // The cases fail at different points: wrong identity, family off, nothing to fetch, an address
  // that is not local. The last one is the silent one: an AirPlay id with its family off logs no
  // unreachable player, whereas a UPnP id with UPnP off does.
  const Case cases[] = {
      {"another UDN at the address", true, false, "uuid:kal-salon", location(), true},
      {"UPnP off", false, true, "uuid:kal-salon", location(), true},
      {"no location", true, false, "uuid:kal-salon", "", true},
      {"a location off every local subnet", true, false, "uuid:kal-salon", "http://192.0.2.7/desc.xml", true},
      {"an AirPlay id while AirPlay is off", true, false, "airplay:Salon@Kal", "", false},
  };
  for (const auto& c : cases) {
    set("network_players", c.upnp ? "true" : "false");
    set("airplay", c.airplay ? "true" : "false");
    remember(c.id, c.where);
    // A new capture per case: the last case expects no message right after four that logged it.
    LogLines log;
    network::init(state_);
    EXPECT_EQ(log.contains("📡 Lecteur réseau mémorisé injoignable : sortie locale"), c.logged) << c.name;
    EXPECT_EQ(ok("network_player_selected").dump(), "null") << c.name;
    // A failed restore must not overwrite the remembered choice, so a later start can find the
    // renderer when it is back.
    EXPECT_EQ(setting("network_player_id"), c.id) << c.name;
    EXPECT_EQ(setting("network_player_location"), c.where) << c.name;
  }
}

TEST_F(NetworkPlayerCommandTest, AChoiceMadeWhileTheRestoreWaitsStays) {
  // The 1.5 seconds before the description is sent are the window in which the choice below has to
  // fall.
  serve("uuid:kal-salon", "Salon", 1.5);
  set("network_players", "true");
  remember("uuid:kal-salon", location());
  LogLines log;
  // init blocks on the slow description, so it runs on its own thread. It sets the family switch
  // before it restores, and the wait below uses that switch as the sign that init is under way.
  auto restoring = std::async(std::launch::async, [&] { network::init(state_); });
  // The user picks the local output while the description is on its way.
  ASSERT_TRUE(wait_until([&] { return network::UPNP_ENABLED.load(); }));
  // The choice must get through while the restore is pending. If it only ran after the restore had
  // ended, the message checked at the end would already be in the log.
  EXPECT_EQ(ok("network_player_select", R"({"id":null})").dump(), "null");
  // Waits for the late description to be dealt with, and would rethrow an exception from init.
  // Only after this do the checks show that the late answer did not replace the user's choice.
  restoring.get();
  EXPECT_EQ(ok("network_player_selected").dump(), "null");
  EXPECT_EQ(setting("network_player_id"), "");
  EXPECT_FALSE(log.contains("📡 Lecteur réseau retrouvé : Salon"));
}

TEST_F(NetworkPlayerCommandTest, SwitchingTheFamilyOffReturnsToTheLocalOutput) {
  serve("uuid:kal-salon", "Salon");
  set("network_players", "true");
  remember("uuid:kal-salon", location());
  network::init(state_);
  ASSERT_TRUE(ok("network_player_selected").is_object());
  LogLines log;
  // AirPlay off changes nothing for a renderer.
  EXPECT_EQ(ok("set_airplay_enabled", R"({"enabled":false})").dump(), "null");
  EXPECT_TRUE(ok("network_player_selected").is_object());
  EXPECT_EQ(ok("set_network_players_enabled", R"({"enabled":false})").dump(), "null");
  EXPECT_EQ(ok("network_player_selected").dump(), "null");
  EXPECT_TRUE(log.contains("📡 Famille de lecteurs désactivée : retour au lecteur local"));
  // Switching the family off also drops its devices from the found list, not just the selected
  // output.
  EXPECT_TRUE(network::found().devices.empty());
  // The remembered choice stays for the next start.
  EXPECT_EQ(setting("network_player_id"), "uuid:kal-salon");
  // A device of a family switched off cannot be chosen.
  network::UPNP_ENABLED = true;
  network::init(state_);
  // The switch is flipped directly because the command would also empty the found list. The
  // refusal expected next is the one for a disabled family, whose text differs from that for an
  // unknown id.
  network::UPNP_ENABLED = false;
  EXPECT_EQ(error("network_player_select", R"({"id":"uuid:kal-salon"})"),
            "lecteurs réseau désactivés dans les réglages");
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
