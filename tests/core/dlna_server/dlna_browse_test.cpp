// ContentDirectory browsing over a real database and real folders, asked by
// curl with SOAP requests against the running server on loopback; the DIDL
// answers checked byte by byte and by xmllint.
#include <arpa/inet.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/dlna_server/content_directory/object_id.hpp"
#include "core/dlna_server/library/sqlite_provider.hpp"
#include "core/dlna_server/server.hpp"
#include "helper/xml/xml.hpp"
#include "migrations/migrations_support.hpp"
#include "platform/shell/asset_scope.hpp"
#include "platform/text/utf8.hpp"
#include "repository/library/library_album_repository.hpp"
#include "repository/library/library_artist_repository.hpp"
#include "repository/library/track_seed.hpp"
#include "support/log_lines.hpp"
#include "support/process.hpp"

namespace kal::test {
namespace {
namespace KAL_UNITY_ID {

namespace fs = std::filesystem;
namespace dlna = core::dlna_server;
namespace xml = helper::xml;

// Used both as the prefix of the SOAPAction header and as the namespace of the Browse element.
constexpr std::string_view cd_type = "urn:schemas-upnp-org:service:ContentDirectory:1";

// Binding to port 0 makes the kernel choose a port, and getsockname reads back which one. The
// socket is closed before returning so that the server can bind the same number, which is
// converted from network byte order.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// start and count are text rather than numbers so that a test can send values such as +0, 5x or
// 4294967296 unchanged. The object id is escaped, so it may hold markup characters.
std::string browse_body(std::string_view object_id, std::string_view flag, std::string_view start,
                        std::string_view count) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Browse xmlns:u=\"{}\">"
      "<ObjectID>{}</ObjectID><BrowseFlag>{}</BrowseFlag><Filter>*</Filter><StartingIndex>{}</StartingIndex>"
      "<RequestedCount>{}</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>",
      cd_type, xml::escape(object_id), flag, start, count);
}

// One Browse reply, taken apart by browse(). When the reply is a fault, didl and both lists stay
// empty and the counts stay 0, so a test that expects an empty page should check status or fault()
// as well.
struct Answer {
  // The HTTP status, or the negated exit status of curl when the request itself failed.
  int status = 0;
  std::string body;
  std::string didl;  // the decoded Result
  // returned counts the objects of this page, matches those of the whole listing before paging.
  unsigned returned = 0, matches = 0;
  std::vector<xml::ContainerFields> containers;
  std::vector<std::string> items;  // item ids

  // The UPnP error code of a fault; 0 for an answer.
  int fault() const { return std::stoi(xml::text(body, "errorCode").value_or("0")); }

  // Containers only, in document order; the titles of tracks have to be read from didl.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& c : containers) out.push_back(c.title);
    return out;
  }
};

// Each test gets its own temporary folder, database and running server, so edits made in one do
// not reach another. The members after SetUp() are the tools the tests share: run() changes the
// database, post() and browse() ask the server, and folder_id() builds ids for paths.
class DlnaBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    music_ = dir_.path() / "music";
    folder_ = music_ / "f";
    // Created in an order other than the one the listing must have, which is A, b, c.
    for (const auto* sub : {"b", "A", "c"}) fs::create_directories(folder_ / sub);
    // music2 lies beside the imported folder and begins with its name, so a check that compared
    // only the leading characters of paths would take it for a part of music.
    fs::create_directories(dir_.path() / "music2");
    fs::create_directories(dir_.path() / "outside");
    const std::string roots[] = {music_.string()};
    platform::shell::set_library_roots(roots);

    pool_ = open_program_database(dir_.path() / "kalvestra.db");
    TrackSeeder seed(*pool_);
    lib_ = seed.library("Maison");
    nina_ = seed.artist("Nina & \"Co\"");
    seed.link_artist(lib_, nina_);
    // The cover named here is music/cover.jpg, which SetUp() does not create; a test that follows
    // album-art links has to make it first. The cover.jpg written below lies in another folder.
    album_ = seed.album(lib_, nina_, "Jazz <live>", (music_ / "cover.jpg").string(), folder_.string());
    run(fmt::format("UPDATE library_albums SET year = 1971 WHERE id = '{}'", album_));
    // Numbers 2, none (Zeta), 1, none (alpha), 3: listed 1, 2, 3, alpha, Zeta.
    const std::pair<std::string, std::optional<std::int32_t>> files[] = {{"t2.flac", 2},
                                                                         {"zeta.flac", std::nullopt},
                                                                         {"t1.FLAC", 1},
                                                                         {"alpha.flac", std::nullopt},
                                                                         {"t3.flac", 3}};
    // Matched to files by index. tracks_ keeps this order, so tracks_[0] is Two, tracks_[1] Zeta,
    // tracks_[2] One, tracks_[3] alpha and tracks_[4] Three; the tests depend on those positions.
    const std::string names[] = {"Two", "Zeta", "One", "alpha", "Three"};
    for (std::size_t i = 0; i < 5; ++i) {
      const fs::path path = folder_ / files[i].first;
      std::ofstream(path, std::ios::binary) << "audio bytes of " << files[i].first;
      tracks_.push_back(seed.track(lib_, {.title = names[i],
                                          .artist_id = nina_,
                                          .album_id = album_,
                                          .track_number = files[i].second,
                                          .duration = 215.4,
                                          .path = path.string()})
                            .id);
    }
    // This file and the next two must stay out of the folder listing, each for its own reason:
    // this one is no audio file, stray.mp3 has no row in the library, and the third has a name
    // that begins with a dot.
    std::ofstream(folder_ / "cover.jpg") << "jpeg";
    std::ofstream(folder_ / "stray.mp3") << "not in the library";
    std::ofstream(folder_ / ".hidden.flac") << "hidden";
    // The hidden file does have a row, so only its name can keep it out. It has no album, which
    // leaves the album at five tracks.
    seed.track(lib_, {.title = "Hidden", .path = (folder_ / ".hidden.flac").string()});
    // The stored name differs from the folder's own name on purpose: the folder test expects the
    // title music, not this text.
    run(fmt::format("INSERT INTO library_dirs (library_id, path, name) VALUES ({}, '{}', 'stored name')",
                    lib_, music_.string()));

    port_ = free_port();
    server_ = std::make_unique<dlna::DlnaServer>(
        dlna::DlnaConfig{"Salon", "0b7f3c1e-9a2d-4c55-8e0f-6d1a2b3c4d5e", port_, "127.0.0.1"},
        std::make_shared<dlna::SqliteLibraryProvider>(pool_));
    auto started = server_->start();
    ASSERT_TRUE(started) << started.error().display();
  }
  // The server is stopped before the pool closes, because its provider reads through that pool,
  // and the library roots are emptied because they are held outside the fixture.
  void TearDown() override {
    server_.reset();
    platform::shell::set_library_roots(std::span<const std::string>());
    pool_->close();
  }

  // The assertion leaves only this method, so a failed statement is reported but the calling test
  // continues.
  void run(const std::string& sql) {
    auto r = platform::db::Query(sql).execute(*pool_);
    ASSERT_TRUE(r) << sql;
  }

  std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }

  // POST to /control/{service}; headers as given, the body from a file.
  std::pair<int, std::string> post(std::string_view service, const std::vector<std::string>& headers,
                                   const std::string& body) {
    // Both names are reused by every request of a test, so requests have to be made one after
    // another.
    const fs::path in = dir_.path() / "request.xml", out = dir_.path() / "answer";
    std::ofstream(in, std::ios::binary) << body;
    // Without this a request that got no answer would return the body of the one before it.
    fs::remove(out);
    // The body goes to a file with -o while -w prints the status, so standard output holds the
    // number alone. --data-binary sends the bytes unchanged, line breaks included, and reading
    // them from a file allows bodies of megabytes, too long for a command-line argument.
    std::vector<std::string> argv = {"/usr/bin/curl",
                                     "-sS",
                                     "--max-time",
                                     "60",
                                     "-o",
                                     out.string(),
                                     "-w",
                                     "%{http_code}",
                                     "-H",
                                     "Content-Type: text/xml; charset=\"utf-8\"",
                                     "--data-binary",
                                     "@" + in.string()};
    for (const auto& h : headers) {
      argv.push_back("-H");
      argv.push_back(h);
    }
    argv.push_back(fmt::format("{}/control/{}", base(), service));
    const auto r = run_process(argv, {"PATH=/usr/bin:/bin"});
    // A curl failure is returned as a negative number, for example -28 for a timeout, so it cannot
    // be mistaken for an HTTP status.
    return {r.status == 0 ? std::stoi(r.out) : -r.status, fs::exists(out) ? read_file(out) : ""};
  }

  Answer browse(std::string_view id, std::string_view flag = "BrowseDirectChildren",
                std::string_view start = "0", std::string_view count = "0") {
    Answer a;
    // The service type in the action is quoted, the form that EnvelopesAndActionsAreExact compares
    // with the unquoted one.
    std::tie(a.status, a.body) = post("ContentDirectory", {fmt::format("SOAPAction: \"{}#Browse\"", cd_type)},
                                      browse_body(id, flag, start, count));
    // Result carries the DIDL-Lite document as escaped text inside the envelope; what is kept here
    // is the decoded document, ready to be parsed a second time.
    if (const auto r = xml::text(a.body, "Result")) a.didl = *r;
    // A reply without the element counts as 0, so a fault can be read without failing here.
    a.returned = std::stoul(xml::text(a.body, "NumberReturned").value_or("0"));
    a.matches = std::stoul(xml::text(a.body, "TotalMatches").value_or("0"));
    a.containers = xml::container_fields(xml::tagged(a.didl, "container"));
    for (const auto& item : xml::tagged(a.didl, "item")) a.items.push_back(*xml::attr(item.start_tag, "id"));
    // The envelope and the document it carries are both well-formed UTF-8.
    for (const std::string* text : {&a.body, &a.didl}) {
      // A fault has no DIDL document, and xmllint would reject an empty file.
      if (text->empty()) continue;
      const fs::path doc = dir_.path() / "didl.xml";
      std::ofstream(doc, std::ios::binary | std::ios::trunc) << *text;
      // With --noout nothing but the errors is printed, and the exit status tells whether the text
      // parsed. As this runs in browse(), every test that uses it checks well-formedness as well.
      const auto lint = run_process({"/usr/bin/xmllint", "--noout", doc.string()}, {"PATH=/usr/bin:/bin"});
      EXPECT_EQ(lint.status, 0) << lint.err << *text;
    }
    return a;
  }

  // The old row is deleted first, so there is at most one. With nullopt no row is left, which is
  // the case of a user who never chose a language.
  void set_language(std::optional<std::string> value) {
    run("DELETE FROM settings WHERE key = 'language'");
    if (value) run(fmt::format("INSERT INTO settings (key, value) VALUES ('language', '{}')", *value));
  }

  // The path is encoded as it is spelled, without resolving links or dot-dot parts, so a test can
  // ask the server about exactly such a path.
  std::string folder_id(const fs::path& path) const {
    return fmt::format("0/lib/{}/folders/{}", lib_, dlna::encode_path(path.string()));
  }

  TempDir dir_;
  fs::path music_, folder_;
  std::shared_ptr<platform::db::Pool> pool_;
  std::int64_t lib_ = 0;
  std::string nina_, album_;
  // Ids in the order of seeding, not in the order of listing.
  std::vector<std::string> tracks_;
  std::uint16_t port_ = 0;
  std::unique_ptr<dlna::DlnaServer> server_;
};

// Compares whole envelopes, line breaks included, so a change of layout fails here even when the
// XML means the same.
TEST_F(DlnaBrowseTest, EnvelopesAndActionsAreExact) {
  // The beginning that successful answers and faults have in common; the expected texts below are
  // built on it.
  const std::string open =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<s:Envelope "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n<s:Body>\n";
  // Both the code and the text vary: an action that is not known and a service that is not known
  // share 401 but have different descriptions.
  const auto fault = [&](int code, std::string_view text) {
    return fmt::format(
        "{}<s:Fault>\n<faultcode>s:Client</faultcode>\n<faultstring>UPnPError</"
        "faultstring>\n<detail>\n<UPnPError "
        "xmlns=\"urn:schemas-upnp-org:control-1-0\">\n<errorCode>{}</errorCode>\n<errorDescription>{}"
        "</errorDescription>\n</UPnPError>\n</detail>\n</s:Fault>\n</s:Body>\n</s:Envelope>",
        open, code, text);
  };
  const std::string update_id = open + "<u:GetSystemUpdateIDResponse xmlns:u=\"" + std::string(cd_type) +
                                "\">\n<Id>1</Id>\n</u:GetSystemUpdateIDResponse>\n</s:Body>\n</s:Envelope>";
  struct Case {
    std::string service, action;
    int status;
    std::string body;  // exact, or "" to check only the status
  };
  const std::string cm = "urn:schemas-upnp-org:service:ConnectionManager:1";
  // The service type may be quoted or not. A bare action name is refused, and so is an action sent
  // to the other service's address, even though that service knows it. The answers checked here
  // are either 200 or 500, as SOAP faults travel with status 500.
  const Case cases[] = {
      {"ContentDirectory", "SOAPAction: \"" + std::string(cd_type) + "#GetSystemUpdateID\"", 200, update_id},
      {"ContentDirectory", "SOAPAction: " + std::string(cd_type) + "#GetSystemUpdateID", 200, update_id},
      {"ContentDirectory", "SOAPAction: GetSystemUpdateID", 500, fault(401, "Invalid Action")},
      {"ContentDirectory", "X-None: 1", 500, fault(401, "Invalid Action")},
      {"ContentDirectory", "SOAPAction: \"" + cm + "#GetProtocolInfo\"", 500, fault(401, "Invalid Action")},
      {"ConnectionManager", "SOAPAction: \"" + std::string(cd_type) + "#Browse\"", 500,
       fault(401, "Invalid Action")},
      {"AVTransport", "SOAPAction: \"urn:x#Play\"", 500, fault(401, "Unknown service")},
      {"ConnectionManager", "SOAPAction: \"" + cm + "#GetCurrentConnectionIDs\"", 200,
       open + "<u:GetCurrentConnectionIDsResponse xmlns:u=\"" + cm +
           "\">\n<ConnectionIDs>0</ConnectionIDs>\n</u:GetCurrentConnectionIDsResponse>\n</s:Body>\n</"
           "s:Envelope>"},
      {"ConnectionManager", "SOAPAction: \"" + cm + "#GetProtocolInfo\"", 200, ""},
      {"ContentDirectory", "SOAPAction: \"" + std::string(cd_type) + "#GetSortCapabilities\"", 200,
       open + "<u:GetSortCapabilitiesResponse xmlns:u=\"" + std::string(cd_type) +
           "\">\n<SortCaps></SortCaps>\n</u:GetSortCapabilitiesResponse>\n</s:Body>\n</s:Envelope>"},
  };
  for (const auto& c : cases) {
    // The body is no SOAP envelope at all: the outcome in these cases is decided by the address
    // and the header.
    const auto [status, body] = post(c.service, {c.action}, "<x/>");
    EXPECT_EQ(status, c.status) << c.service << " " << c.action;
    if (!c.body.empty()) {
      EXPECT_EQ(body, c.body) << c.service << " " << c.action;
    }
  }
  // The list of formats is long, so only its start is compared. This request has an empty body,
  // which the action accepts too.
  const auto [status, body] = post("ConnectionManager", {"SOAPAction: \"" + cm + "#GetProtocolInfo\""}, "");
  EXPECT_NE(body.find("<u:GetProtocolInfoResponse xmlns:u=\"" + cm + "\">"), std::string::npos);
  EXPECT_NE(body.find("<Source>http-get:*:audio/mpeg:*,"), std::string::npos);
}

TEST_F(DlnaBrowseTest, RefusesOversizedLatin1AndHostileBodies) {
  const std::string action = fmt::format("SOAPAction: \"{}#Browse\"", cd_type);
  // 2 MiB and one byte, 2097153 in all, is answered with 413 and a plain text instead of a SOAP
  // fault.
  auto [big, big_body] = post("ContentDirectory", {action}, std::string(2 * 1024 * 1024 + 1, 'x'));
  EXPECT_EQ(big, 413);
  EXPECT_EQ(big_body, "Failed to buffer the request body: length limit exceeded");
  // The byte E9 would open a three-byte sequence in UTF-8, but the closing tag follows it, so the
  // body is not valid UTF-8 and is refused before any action runs.
  auto [latin, latin_body] =
      post("ContentDirectory", {action}, browse_body("caf\xe9", "BrowseMetadata", "0", "0"));
  EXPECT_EQ(latin, 400);
  EXPECT_TRUE(latin_body.starts_with("Request body didn't contain valid UTF-8: ")) << latin_body;
  // An external entity naming a file: no DOCTYPE is read, the defaults
  // browse the root and no byte of the file comes back.
  const fs::path secret = dir_.path() / "secret.txt";
  std::ofstream(secret) << "TOP-SECRET-CONTENT";
  std::string xxe = browse_body("&x;", "BrowseMetadata", "0", "0");
  // A DOCTYPE has to stand after the XML declaration, hence the position two characters past its
  // end.
  xxe.insert(xxe.find("?>") + 2,
             fmt::format("<!DOCTYPE s [<!ENTITY x SYSTEM \"file://{}\">]>", secret.string()));
  auto [s1, b1] = post("ContentDirectory", {action}, xxe);
  EXPECT_EQ(s1, 200);
  EXPECT_EQ(b1.find("TOP-SECRET"), std::string::npos);
  EXPECT_NE(b1.find("<NumberReturned>3</NumberReturned>"), std::string::npos);  // the root's children
  std::string deep = browse_body("0/lib/1", "BrowseMetadata", "0", "0");
  std::string nested;
  // 100000 tags that are never closed take 300000 bytes, well below the size limit, so it is the
  // parser that has to cope with the depth. A parser that called itself for each level could run
  // out of stack.
  for (int i = 0; i < 100000; ++i) nested += "<a>";
  deep.insert(deep.find("<ObjectID>"), nested);
  auto [s2, b2] = post("ContentDirectory", {action}, deep);
  EXPECT_EQ(s2, 200);
  // Three objects are the children of the root. Had the arguments been read, BrowseMetadata of one
  // library would have described a single object.
  EXPECT_NE(b2.find("<NumberReturned>3</NumberReturned>"), std::string::npos);
}

TEST_F(DlnaBrowseTest, ReadsTheArgumentsAsTheActionSays) {
  // Typed arguments are still read by local name.
  const std::string albums = fmt::format("0/lib/{}/albums", lib_);
  // Adds a prefix and a type attribute to the element. The numbers 10 and 11 are the lengths of
  // the plain opening and closing tags being replaced. The xsi prefix is not declared in this
  // envelope, and the argument must be read all the same.
  std::string typed = browse_body(albums, "BrowseMetadata", "0", "0");
  typed.replace(typed.find("<ObjectID>"), 10, "<u:ObjectID xsi:type=\"xsd:string\">");
  typed.replace(typed.find("</ObjectID>"), 11, "</u:ObjectID>");
  const auto [status, body] =
      post("ContentDirectory", {fmt::format("SOAPAction: {}#Browse", cd_type)}, typed);
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find(fmt::format("id=\"{}\" parentID=\"0/lib/{}\"", albums, lib_)), std::string::npos)
      << body;
  EXPECT_NE(body.find("<UpdateID>1</UpdateID>"), std::string::npos);

  struct Case {
    std::string flag, start;
    unsigned returned;
  };
  // There is one album, so an index read as 0 returns 1 object and an index of 5 returns none. +0
  // and +5 are read as numbers. -1, 5x and 4294967296, one more than 32 bits can hold, count as 0:
  // had 5x been read as 5, its page would be empty.
  const Case cases[] = {{"BrowseDirectChildren", "+0", 1}, {"browsemetadata", "0", 1},
                        {"BrowseMetadata", "0", 1},        {"BrowseDirectChildren", "-1", 1},
                        {"BrowseDirectChildren", "5x", 1}, {"BrowseDirectChildren", "4294967296", 1},
                        {"BrowseDirectChildren", "+5", 0}};
  for (const auto& c : cases) {
    const auto a = browse(albums, c.flag, c.start);
    EXPECT_EQ(a.returned, c.returned) << c.flag << " " << c.start;
    // The total does not depend on the page, so it is 1 even for the start past the end.
    EXPECT_EQ(a.matches, 1u) << c.flag << " " << c.start;
  }
  // browsemetadata is not BrowseMetadata: the album, not the Albums container.
  EXPECT_EQ(browse(albums, "browsemetadata").titles(), std::vector<std::string>{"Jazz <live>"});
  EXPECT_EQ(browse(albums, "BrowseMetadata").titles(), std::vector<std::string>{"Albums"});
}

TEST_F(DlnaBrowseTest, RootAndLibraryInTheUsersLanguage) {
  // Without a setting the titles are French. A stored value must match a known code exactly: DE
  // and fr-FR are not taken for de and fr but give English.
  const std::pair<std::optional<std::string>, std::vector<std::string>> cases[] = {
      {std::nullopt, {"Artistes", "Albums", "Dossiers"}},
      {"de", {"K\xc3\xbcnstler", "Alben", "Ordner"}},
      {"es", {"Artistas", "\xc3\x81lbumes", "Carpetas"}},
      {"en", {"Artists", "Albums", "Folders"}},
      {"DE", {"Artists", "Albums", "Folders"}},
      {"fr-FR", {"Artists", "Albums", "Folders"}},
      {"", {"Artists", "Albums", "Folders"}},
  };
  for (const auto& [language, titles] : cases) {
    set_language(language);
    const auto root = browse("0");
    // With a single library the root shows that library's three containers directly instead of a
    // list of libraries, yet their ids still contain the library and their parent is the root.
    EXPECT_EQ(root.titles(), titles) << language.value_or("none");
    EXPECT_EQ(root.returned, 3u);
    EXPECT_EQ(root.matches, 3u);
    ASSERT_EQ(root.containers.size(), 3u);
    EXPECT_EQ(root.containers[0].id, fmt::format("0/lib/{}/artists", lib_));
    EXPECT_NE(root.didl.find("parentID=\"0\""), std::string::npos);
    EXPECT_EQ(browse(fmt::format("0/lib/{}", lib_)).titles(), titles);
  }
  // The loop leaves the last language of the table in the settings, so the one needed from here on
  // is set explicitly.
  set_language("es");
  const auto albums = browse(fmt::format("0/lib/{}/albums", lib_), "BrowseMetadata");
  EXPECT_EQ(albums.titles(), std::vector<std::string>{"\xc3\x81lbumes"});
  EXPECT_NE(albums.didl.find(fmt::format("parentID=\"0/lib/{}\"", lib_)), std::string::npos);

  // The container starts at offset 209, right after the opening DIDL-Lite tag, so that tag is 209
  // bytes long. The size checks for empty answers build on the same number.
  const auto meta = browse("0", "BrowseMetadata");
  EXPECT_EQ(meta.didl.find("<container id=\"0\" parentID=\"-1\" childCount=\"0\" restricted=\"1\"><dc:title>"
                           "Kalvestra</dc:title><upnp:class>object.container</upnp:class></container>"),
            209u);
  // A library is described as the root list writes it; an unknown one names nothing.
  const auto lib = browse(fmt::format("0/lib/{}", lib_), "BrowseMetadata");
  EXPECT_NE(
      lib.didl.find(fmt::format("<container id=\"0/lib/{}\" parentID=\"0\" childCount=\"3\" restricted=\"1\">"
                                "<dc:title>Maison</dc:title><upnp:class>object.container.storageFolder",
                                lib_)),
      std::string::npos)
      << lib.didl;
  EXPECT_EQ(browse("0/lib/999", "BrowseMetadata").fault(), 701);

  // Two libraries: two library containers; the root is never paged.
  TrackSeeder(*pool_).library("Bureau");
  // The request asks for one library from index 1, but both come back. Their order is that of
  // creation, since Bureau would precede Maison by name.
  const auto two = browse("0", "BrowseDirectChildren", "1", "1");
  EXPECT_EQ(two.titles(), (std::vector<std::string>{"Maison", "Bureau"}));
  EXPECT_EQ(two.matches, 2u);
  EXPECT_NE(two.didl.find("childCount=\"3\""), std::string::npos);
  // With no library left the root is still a valid object and answers an empty list, not a fault.
  run("DELETE FROM library");
  const auto none = browse("0");
  EXPECT_EQ(none.returned, 0u);
  EXPECT_EQ(none.matches, 0u);
  // 209 bytes of opening tag and the 12 of its closing tag, with nothing between them.
  EXPECT_EQ(none.didl.size(), 209u + 12);
}

TEST_F(DlnaBrowseTest, PagesOfArtistsAndTheirAlbums) {
  TrackSeeder seed(*pool_);
  // 119 new artists and the one from SetUp() make 120. The numbers are padded to three digits so
  // that the order by name is also the order by number.
  for (int i = 0; i < 119; ++i) {
    const auto artist = seed.artist(fmt::format("Artist {:03}", i));
    seed.link_artist(lib_, artist);
    seed.album(lib_, artist, fmt::format("Album {:03}", i));
  }
  const std::string id = fmt::format("0/lib/{}/artists", lib_);
  struct Case {
    std::string start, count;
    unsigned returned;
  };
  // From index 100, 20 artists remain, whether 50 are asked for or 0, which stands for all the
  // rest. Index 120 is one past the last and gives an empty page that still reports 120 in total.
  for (const auto& c :
       {Case{"100", "50", 20}, Case{"100", "0", 20}, Case{"120", "5", 0}, Case{"0", "10", 10}}) {
    const auto a = browse(id, "BrowseDirectChildren", c.start, c.count);
    EXPECT_EQ(a.returned, c.returned) << c.start << "/" << c.count;
    EXPECT_EQ(a.matches, 120u);
    EXPECT_EQ(a.containers.size(), c.returned);
  }
  // The pages joined are the whole list, in name order.
  std::vector<std::string> walked;
  // Three pages, of 50, 50 and 20. An artist repeated or lost at a page border would change the
  // count or the order checked below.
  for (int start = 0; start < 120; start += 50)
    for (const auto& c : browse(id, "BrowseDirectChildren", std::to_string(start), "50").containers)
      walked.push_back(c.title);
  ASSERT_EQ(walked.size(), 120u);
  EXPECT_EQ(walked.front(), "Artist 000");
  EXPECT_EQ(walked.back(), "Nina & \"Co\"");
  // This compares bytes, which agrees with the order by name here only because the names start
  // with the same capitals and have padded numbers.
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));

  const auto nina = browse(id + "/" + nina_);
  ASSERT_EQ(nina.containers.size(), 1u);
  // An album listed under an artist keeps its id below albums, so it is one object however it is
  // reached; only its parentID names the artist.
  EXPECT_EQ(nina.containers[0].id, fmt::format("0/lib/{}/albums/{}", lib_, album_));
  // The database holds just the year, and the date is completed to the first of January.
  EXPECT_NE(nina.didl.find("<dc:date>1971-01-01</dc:date>"), std::string::npos);
  EXPECT_NE(nina.didl.find(fmt::format("parentID=\"{}/{}\"", id, nina_)), std::string::npos);
  const auto meta = browse(id + "/" + nina_, "BrowseMetadata");
  EXPECT_EQ(meta.titles(), std::vector<std::string>{"Nina & \"Co\""});
  EXPECT_EQ(meta.containers[0].child_count, 1u);
}

// Follows an album from its listing to the audio: the links are taken from the answer and fetched
// as a player would do, then the ids from the same answer are asked for one by one.
TEST_F(DlnaBrowseTest, AnAlbumsTracksPlayFromTheirLinks) {
  const std::string id = fmt::format("0/lib/{}/albums/{}", lib_, album_);
  const auto a = browse(id);
  EXPECT_EQ(a.returned, 5u);
  ASSERT_EQ(a.items.size(), 5u);
  EXPECT_NE(a.didl.find("<upnp:album>Jazz &lt;live&gt;</upnp:album>"), std::string::npos);
  // 215.4 seconds are 3 minutes and 35.4 seconds; the fraction is dropped, not written into the
  // last three digits.
  EXPECT_NE(a.didl.find("duration=\"0:03:35.000\""), std::string::npos);
  for (const auto& res : xml::tagged(a.didl, "res")) {
    // The address is text inside XML, so it has to be decoded before curl can use it.
    const std::string url = xml::decode(res.inner);
    const auto got = run_process({"/usr/bin/curl", "-sS", "--max-time", "60", url}, {"PATH=/usr/bin:/bin"});
    EXPECT_TRUE(got.out.starts_with("audio bytes of ")) << url;
  }
  const auto meta = browse(id, "BrowseMetadata");
  EXPECT_EQ(meta.titles(), std::vector<std::string>{"Jazz <live>"});
  EXPECT_EQ(meta.containers[0].child_count, 5u);
  // Asking for a track by the id from the listing must describe that same id.
  const auto item = browse(a.items[0], "BrowseMetadata");
  EXPECT_EQ(item.items, std::vector<std::string>{a.items[0]});
  // A track no longer in the album names nothing; one that is has no children.
  const std::string gone = id + "/tracks/nope";
  EXPECT_EQ(browse(gone, "BrowseMetadata").fault(), 701);
  EXPECT_EQ(browse(gone).fault(), 701);
  // A track is a leaf: asking for its children gives a valid, empty document, unlike the unknown
  // track above, which is a fault.
  const auto empty = browse(a.items[0]);
  EXPECT_EQ(empty.returned, 0u);
  EXPECT_EQ(empty.didl.size(), 209u + 12);
}

// Answers are kept, and every edit, through the program's pool or by
// another connection to the file, shows in the next Browse.
TEST_F(DlnaBrowseTest, KeptAnswersFollowEveryEdit) {
  const std::string album = fmt::format("0/lib/{}/albums/{}", lib_, album_);
  const std::string albums = fmt::format("0/lib/{}/albums", lib_);
  // Opens the database file anew, past the program's pool, so the server can learn of the edit
  // only from the database itself. The connection waits up to 30 seconds for a lock held by the
  // pool.
  const auto by_other_connection = [&](const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir_.path() / "kalvestra.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    sqlite3_busy_timeout(db, 30000);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  const auto has = [](const Answer& a, std::string_view text) { return a.didl.find(text) != std::string::npos; };
  TrackSeeder seed(*pool_);
  // Filled by the case that adds a track and read by the one that deletes it, so those two must
  // stay in this order. The lambdas hold it by reference and see the value at the time they run.
  std::string added;
  const struct {
    const char* edit;
    // Refers to one of the two strings above, which outlive the table.
    const std::string& object;
    std::function<void()> apply;
    // Must be false before the edit and true after it; the loop checks both, so a condition that
    // always holds is noticed.
    std::function<bool(const Answer&)> shows;
  } cases[] = {
      {"a title renamed", album,
       [&] { run(fmt::format("UPDATE library_tracks SET title = 'Deux' WHERE id = '{}'", tracks_[0])); },
       [&](const Answer& a) { return has(a, "<dc:title>Deux</dc:title>") && !has(a, "<dc:title>Two<"); }},
      {"a track added", album,
       [&] {
         added = seed.track(lib_, {.title = "Four", .artist_id = nina_, .album_id = album_, .track_number = 4,
                                   .path = (folder_ / "t4.flac").string()})
                     .id;
       },
       [&](const Answer& a) { return a.items.size() == 6 && has(a, "<dc:title>Four</dc:title>"); }},
      {"a track deleted", album,
       [&] { run(fmt::format("DELETE FROM library_tracks WHERE id = '{}'", added)); },
       [&](const Answer& a) { return a.items.size() == 5 && !has(a, "Four"); }},
      {"a title renamed by another connection", album,
       [&] { by_other_connection(fmt::format("UPDATE library_tracks SET title = 'Trois' WHERE id = '{}'", tracks_[4])); },
       [&](const Answer& a) { return has(a, "<dc:title>Trois</dc:title>"); }},
      {"an album renamed by another connection", albums,
       [&] { by_other_connection(fmt::format("UPDATE library_albums SET title = 'Blues' WHERE id = '{}'", album_)); },
       [&](const Answer& a) { return a.titles() == std::vector<std::string>{"Blues"}; }},
  };
  LogLines logs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    const Answer before = browse(c.object);
    // Cleared after the first Browse, so the line looked for below can only come from the second
    // one.
    logs.clear();
    EXPECT_EQ(browse(c.object).body, before.body);
    EXPECT_TRUE(logs.contains("] kept")) << "the second answer was made afresh";
    EXPECT_FALSE(c.shows(before));
    c.apply();
    // The first Browse after the edit must already show it. The one after that has to give the
    // same bytes again, so the renewed answer is stable too.
    const Answer after = browse(c.object);
    EXPECT_TRUE(c.shows(after)) << after.didl;
    EXPECT_EQ(browse(c.object).body, after.body);
  }
}

TEST_F(DlnaBrowseTest, FoldersListTheDiskJoinedWithTheLibrary) {
  const auto roots = browse(fmt::format("0/lib/{}/folders", lib_));
  ASSERT_EQ(roots.containers.size(), 1u);
  // The title is the folder's own name, not the name stored with the imported folder.
  EXPECT_EQ(roots.containers[0].title, "music");
  EXPECT_EQ(roots.containers[0].id, folder_id(music_));

  const auto all = browse(folder_id(folder_));
  // Three subfolders and the five tracks of the library. The cover, the stray file and the hidden
  // file in the same folder are not counted.
  EXPECT_EQ(all.matches, 8u);
  EXPECT_EQ(all.titles(), (std::vector<std::string>{"A", "b", "c"}));
  std::vector<std::string> titles;
  for (const auto& item : xml::tagged(all.didl, "item"))
    titles.push_back(xml::text(item.inner, "title").value());
  // Numbered tracks come first by number, then the others by title without regard to case:
  // comparing bytes would put Zeta before alpha.
  EXPECT_EQ(titles, (std::vector<std::string>{"One", "Two", "Three", "alpha", "Zeta"}));

  // Folders and tracks are paged as one list: A, b, c, One, Two, Three, alpha, Zeta. Three entries
  // from index 2 are therefore c, One and Two, a page across the border between the two kinds.
  const auto page = browse(folder_id(folder_), "BrowseDirectChildren", "2", "3");
  EXPECT_EQ(page.returned, 3u);
  EXPECT_EQ(page.matches, 8u);
  EXPECT_EQ(page.titles(), std::vector<std::string>{"c"});
  EXPECT_EQ(page.items.size(), 2u);
  // One was seeded third, hence index 2.
  EXPECT_EQ(page.items[0], folder_id(folder_) + "/tracks/" + tracks_[2]);

  const auto meta = browse(folder_id(folder_), "BrowseMetadata");
  EXPECT_EQ(meta.titles(), std::vector<std::string>{"f"});
  EXPECT_EQ(meta.containers[0].child_count, 8u);
  EXPECT_EQ(browse(all.items[0], "BrowseMetadata").items, std::vector<std::string>{all.items[0]});

  // Outside every imported folder: no such object, nothing listed.
  fs::create_symlink(dir_.path() / "outside", music_ / "out");
  // Three ways out of the imported folder: climbing with dot-dot parts, a neighbour whose name
  // begins the same, and a link that leads outside. All of them have to look like objects that do
  // not exist.
  for (const fs::path& p : {folder_ / ".." / ".." / "outside", dir_.path() / "music2", music_ / "out"}) {
    const auto a = browse(folder_id(p));
    EXPECT_EQ(a.status, 500) << p;
    EXPECT_EQ(a.fault(), 701) << p;
  }
  // A link inside the folder is not listed; one naming a folder inside is
  // listed by its canonical form, its children named under the link, where
  // the library has no files.
  fs::create_symlink(folder_, music_ / "alias");
  const auto alias = browse(folder_id(music_ / "alias"));
  // Only the subfolders A, b and c count here. The tracks are stored under the path of f, so under
  // the link no file matches the library.
  EXPECT_EQ(alias.matches, 3u);
  EXPECT_EQ(alias.containers[0].id, folder_id(music_ / "alias" / "A"));
  const auto top = browse(folder_id(music_));
  EXPECT_EQ(top.titles(), std::vector<std::string>{"f"});  // "alias" and "out" are links
}

// Every container reached from the root, read by GUPnP-AV's DIDL-Lite
// parser: the objects it sees are those announced, and every resource and
// album-art link answers the file's bytes.
TEST_F(DlnaBrowseTest, AWalkParsesWithGupnpAndEveryLinkServesItsFile) {
  // SetUp() names this cover for the album but does not create it, and the album-art links below
  // must deliver a file.
  const auto made = run_process({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=32x32",
                                 "-frames:v", "1", (music_ / "cover.jpg").string()},
                                {"PATH=/usr/bin:/bin"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string checker = std::string(KAL_SOURCE_DIR) + "/tests/core/dlna_server/didl_lite_check.py";
  // The containers still to visit, in the order found. seen keeps each id from being queued twice,
  // since an album can be reached both from the album list and from its artist.
  std::vector<std::string> queue = {"0"};
  std::set<std::string> seen = {"0"};
  std::size_t items = 0, links = 0;
  // The limit of 200 ends the walk should ids keep producing new ones; the check after the loop
  // proves that it was not reached.
  for (std::size_t at = 0; at < queue.size() && at < 200; ++at) {
    const auto a = browse(queue[at]);
    ASSERT_EQ(a.status, 200) << queue[at];
    if (a.returned == 0) continue;  // GUPnP-AV refuses an empty DIDL-Lite element
    const fs::path doc = dir_.path() / "walk.xml";
    std::ofstream(doc, std::ios::binary) << a.didl;
    const auto parsed = run_process({"/usr/bin/python3", checker, doc.string()}, {"PATH=/usr/bin:/bin"});
    ASSERT_EQ(parsed.status, 0) << parsed.err << a.didl;
    std::size_t lines = 0;
    std::istringstream in(parsed.out);
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      ++lines;
      std::vector<std::string> f;
      std::istringstream cells(line);
      // A line is cut at tabs: the kind of object, its id, its parent, one more cell, then pairs
      // of a link's kind and its address.
      for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
      ASSERT_GE(f.size(), 4u) << line;
      EXPECT_EQ(f[2], queue[at]) << line;  // the parent is the container browsed
      if (f[0] == "container") {
        if (seen.insert(f[1]).second) queue.push_back(f[1]);
        continue;
      }
      ++items;
      // Starts at the first pair. Testing i + 1 skips a last cell that has no partner.
      for (std::size_t i = 4; i + 1 < f.size(); i += 2) {
        const std::string& url = f[i + 1];
        if (f[i] != "art") {
          EXPECT_TRUE(f[i].starts_with("audio/")) << line;
        }
        const fs::path got = dir_.path() / "got";
        // With --fail an HTTP error makes curl exit with an error, so an error page is not
        // compared as if it were the file.
        const auto fetched =
            run_process({"/usr/bin/curl", "-sS", "--fail", "--max-time", "60", "-o", got.string(), url},
                        {"PATH=/usr/bin:/bin"});
        ASSERT_EQ(fetched.status, 0) << url << fetched.err;
        // The cover is compared whole. For audio the common beginning is enough to tell a file of
        // SetUp() from something else.
        const std::string expected = f[i] == "art" ? read_file(music_ / "cover.jpg") : "audio bytes of ";
        if (f[i] == "art") {
          EXPECT_EQ(read_file(got), expected) << url;
        } else {
          EXPECT_TRUE(read_file(got).starts_with(expected)) << url;
        }
        ++links;
      }
    }
    // The parser must find as many objects as the envelope announced in NumberReturned.
    EXPECT_EQ(lines, a.returned) << queue[at];
  }
  EXPECT_LT(queue.size(), 200u);
  EXPECT_GE(items, 10u);  // the album's five tracks, under the album and under the folder
  // Each track needs at least one link, so there cannot be fewer links than items.
  EXPECT_GE(links, items);
}

// The SQL pages joined are the catalogue's whole lists, in their orders.
TEST_F(DlnaBrowseTest, SqlPagesJoinedAreTheWholeLists) {
  TrackSeeder seed(*pool_);
  // Capitals, small letters, an accent and names that begin alike, so that paging and the full
  // list agree only if both sort by the same rule.
  const std::string names[] = {"bob", "Bobby", "alice", "Zoe", "\xc3\x89mile", "eve", "Al", "alf", "x"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const auto artist = seed.artist(names[i]);
    seed.link_artist(lib_, artist);
    // By index: bob, Zoe and Al get an album, Bobby, Émile and alf a track of their own, alice and
    // eve only a credit on a track of somebody else. x is linked to the library but has nothing.
    if (i % 3 == 0) seed.album(lib_, artist, fmt::format("{} album", names[i]));
    if (i % 3 == 1) seed.track(lib_, {.title = "solo", .artist_id = artist});
    if (i % 3 == 2 && i != 8)  // credited only; the last one has nothing and is not listed
      run(
          fmt::format("INSERT INTO library_track_artists (library_id, library_track_id, artist_id) "
                      "VALUES ({}, '{}', '{}')",
                      lib_, tracks_[0], artist));
  }
  // An album of the same artist in a second library: it must be neither listed nor counted for the
  // first.
  const auto other = seed.library("Autre");
  seed.album(other, nina_, "elsewhere");
  seed.album(lib_, nina_, "same");
  seed.album(lib_, seed.artist("Unlinked"), "Same", std::nullopt, "/m2");  // same title key, another owner

  // Asked directly, not through the server, so the result does not depend on how Browse writes or
  // keeps answers.
  dlna::SqliteLibraryProvider provider(pool_);
  auto full_artists =
      repository::library::LibraryArtistRepository::find_all_artists_by_library_id(pool_, lib_);
  auto full_albums =
      repository::library::LibraryAlbumRepository::find_all_albums_by_library_id(pool_, lib_, false);
  ASSERT_TRUE(full_artists && full_albums);
  for (const std::uint32_t size : {1u, 3u, 4u, 100u}) {
    // Each id is paired with its count, so one comparison covers the order, the missing and
    // doubled entries and the numbers shown as childCount.
    std::vector<std::pair<std::string, std::uint32_t>> artists, want_artists;
    std::vector<std::pair<std::string, std::uint32_t>> albums, want_albums;
    // Runs to 40, far past the end of both lists: pages beyond the end have to be empty and still
    // report the full total.
    for (std::uint32_t start = 0; start < 40; start += size) {
      auto a = provider.list_artists(lib_, start, size);
      auto b = provider.list_albums(lib_, start, size);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->total, full_artists->size());
      EXPECT_EQ(b->total, full_albums->size());
      for (const auto& x : a->items) artists.emplace_back(x.id, x.album_count);
      for (const auto& x : b->items) albums.emplace_back(x.id, x.track_count);
    }
    for (const auto& x : *full_artists)
      want_artists.emplace_back(x.id, static_cast<std::uint32_t>(x.total_albums));
    for (const auto& x : *full_albums)
      want_albums.emplace_back(x.id, static_cast<std::uint32_t>(x.total_tracks));
    EXPECT_EQ(artists, want_artists) << size;
    EXPECT_EQ(albums, want_albums) << size;
  }
  EXPECT_EQ(full_artists->size(), 9u);  // Nina and eight of the nine
  // Jazz from SetUp(), the three from the loop, and same and Same, which differ in owner and stay
  // two albums. The one in the other library is left out.
  EXPECT_EQ(full_albums->size(), 6u);
  // A size of 0 means no limit, so 9 artists from index 2 on are 7.
  auto everything = provider.list_artists(lib_, 2, 0);
  ASSERT_TRUE(everything);
  EXPECT_EQ(everything->items.size(), 7u);
}

// Ids that name nothing are the UPnP error 701 under either flag; a failed
// read is 501; each failure leaves one log line.
TEST_F(DlnaBrowseTest, IdsThatNameNothingAreNoSuchObjectLoggedOnce) {
  TrackSeeder seed(*pool_);
  const auto guest = seed.artist("Guest");  // credited on a track only: listed, no albums
  seed.link_artist(lib_, guest);
  run(fmt::format(
      "INSERT INTO library_track_artists (library_id, library_track_id, artist_id) VALUES ({}, '{}', '{}')",
      lib_, tracks_[0], guest));
  const auto empty_album = seed.album(lib_, nina_, "Nothing yet");
  const std::string l = fmt::format("0/lib/{}", lib_);
  // Things that are there but hold nothing answer an empty page.
  for (const std::string& id : {l + "/artists/" + guest, l + "/albums/" + empty_album}) {
    const auto a = browse(id);
    EXPECT_EQ(a.status, 200) << id << a.body;
    EXPECT_EQ(a.matches, 0u) << id;
    EXPECT_EQ(browse(id, "BrowseMetadata").status, 200) << id;
  }
  // A library without any imported folder still has its folder container.
  const auto other = seed.library("Vide");
  EXPECT_EQ(browse(fmt::format("0/lib/{}/folders", other)).status, 200);

  std::ofstream(music_ / "plain.txt") << "a file, not a folder";
  const std::string album = fmt::format("{}/albums/{}", l, album_);
  // Several of these are true in part: the album exists but in another library, the track exists
  // but not below a missing folder, and /etc exists but was never imported. Each part of an id has
  // to be right, not only the last.
  const std::string made_up[] = {
      "bogus",
      "0/lib/7x",
      "0/lib/999",
      "0/lib/999/artists",
      "0/lib/999/albums",
      "0/lib/999/folders",
      l + "/artists/no-such-artist",
      l + "/artists/" + nina_ + "/tracks/x",
      l + "/albums/no-such-album",
      fmt::format("0/lib/{}/albums/{}", other, album_),  // an album of another library
      album + "/tracks/no-such-track",
      folder_id(music_ / "missing"),
      folder_id(music_ / "plain.txt"),
      folder_id("/etc"),
      folder_id(folder_) + "/tracks/no-such-track",
      folder_id(music_ / "missing") + "/tracks/" + tracks_[0],
  };
  // Starts here, after the successful requests, so that it gathers the lines of the failures
  // alone.
  LogLines logs;
  unsigned asked = 0;
  for (const std::string& id : made_up) {
    for (const char* flag : {"BrowseDirectChildren", "BrowseMetadata"}) {
      const auto a = browse(id, flag);
      ++asked;
      EXPECT_EQ(a.status, 500) << id << " " << flag;
      EXPECT_EQ(a.fault(), 701) << id << " " << flag << a.body;
      EXPECT_EQ(xml::text(a.body, "errorDescription"), "No such object") << id;
    }
  }
  // A failed read is the action's failure.
  run("ALTER TABLE library_albums RENAME TO library_albums_gone");
  const auto broken = browse(l + "/albums");
  ++asked;
  EXPECT_EQ(broken.fault(), 501);
  EXPECT_EQ(xml::text(broken.body, "errorDescription"), "Action Failed");
  run("ALTER TABLE library_albums_gone RENAME TO library_albums");
  unsigned lines = 0;
  // Adds 1 for each line with that beginning. 16 ids under two flags and the failed read make 33
  // requests, so there must be exactly 33 such lines, not one more.
  for (const auto& line : logs.lines()) lines += line.starts_with("Browse handler error: ");
  EXPECT_EQ(lines, asked);
  EXPECT_TRUE(logs.contains("Browse handler error: Library access error: list_albums: "));
}

// Names the shell shows with U+FFFD, with a line break and with a percent
// sign: a walk pages every container; every resource and album-art link
// answers its file's bytes; every title is UTF-8 as xmllint and GUPnP-AV
// read it; folder ids carry the names' bytes.
TEST_F(DlnaBrowseTest, PathsThatAreNotUtf8BrowseAndStreamAsTheirBytes) {
  const fs::path odd = music_ / "odd";
  // The byte E9 alone is not valid UTF-8. In the literal, the character after the escape must not
  // be a hexadecimal digit, or it would be read as part of the number; here a blank ends it.
  const fs::path latin = odd / "Caf\xe9 Latin";
  const fs::path deep = latin / "sous-dossier";
  const fs::path broken = odd / "line\nbreak";
  const fs::path percent = odd / "100% pure";
  const fs::path old_disk = dir_.path() / "Vieux disque \xe9";  // an imported folder of its own
  for (const auto& d : {deep, broken, percent, old_disk}) fs::create_directories(d);
  run(fmt::format("INSERT INTO library_dirs (library_id, path, name) VALUES ({}, '{}', 'Unknown')", lib_,
                  old_disk.string()));
  // Replaces the list set in SetUp(), so the first folder has to be named again beside the new
  // one.
  const std::string roots[] = {music_.string(), old_disk.string()};
  platform::shell::set_library_roots(roots);
  // ffmpeg picks the format by the extension, so the temporary name takes over that of the target
  // and is otherwise plain ASCII.
  const auto make = [&](const std::vector<std::string>& input, const fs::path& target) {
    const fs::path made = dir_.path() / ("made" + target.extension().string());
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.push_back(made.string());
    const auto r = run_process(argv, {"PATH=/usr/bin:/bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::rename(made, target);  // the odd name is given by the file system, not by ffmpeg
  };
  const fs::path cover = latin / "pochette.jpg";
  make({"-f", "lavfi", "-i", "color=blue:s=32x32", "-frames:v", "1"}, cover);
  struct File {
    fs::path path;
    std::string title;  // as stored: may hold the name's bytes
    std::string shown;  // as every title must read
  };
  const std::string fffd = "\xef\xbf\xbd";
  // The name with %25 must arrive as it is: decoding it once too often would turn it into a single
  // percent sign and miss the file. A byte such as 80, which cannot start a character, is shown as
  // one replacement character.
  const File files[] = {
      {latin / "01 caf\xe9.flac", "caf\xe9 au lait", "caf" + fffd + " au lait"},
      {deep / "\xff\xfe.flac", "Deep", "Deep"},
      {broken / "a\nb.flac", "Line\nbreak", "Line\nbreak"},
      {percent / "50%25 off.flac", "Fifty % off", "Fifty % off"},
      {odd / "\x80 raw.flac", "\x80 raw", fffd + " raw"},
      {old_disk / "vieux.flac", "Vieux", "Vieux"},
  };
  TrackSeeder seed(*pool_);
  const auto album = seed.album(lib_, nina_, "Caf\xe9 Album", cover.string(), latin.string());
  std::set<std::string> odd_tracks;
  int hz = 220;
  for (const File& f : files) {
    // The pitch rises by 110 for each file, from 330 to 880 Hz, so the files differ and a link
    // that served the wrong one would be noticed.
    make({"-f", "lavfi", "-i", fmt::format("sine=frequency={}:duration=0.4", hz += 110)}, f.path);
    odd_tracks.insert(seed.track(lib_, {.title = f.title,
                                        .title_normalized = "t",
                                        .artist_id = nina_,
                                        .album_id = album,
                                        .path = f.path.string()})
                          .id);
  }

  const fs::path page_doc = dir_.path() / "page.xml";
  // Returns the titles as xmllint decodes them. They are asked for one at a time because a title
  // may contain a line break, which a joint list could not tell from a separator.
  const auto lint_titles = [&](const std::string& didl) {
    std::ofstream(page_doc, std::ios::binary | std::ios::trunc) << didl;
    const std::string titles = "//*[local-name()='title']";
    const auto count = run_process(
        {"/usr/bin/xmllint", "--xpath", "count(" + titles + ")", page_doc.string()}, {"PATH=/usr/bin:/bin"});
    std::vector<std::string> out;
    // Positions in XPath start at 1, so the count itself is included.
    for (int i = 1; i <= std::stoi(count.out); ++i) {
      const auto t = run_process(
          {"/usr/bin/xmllint", "--xpath", fmt::format("string(({})[{}])", titles, i), page_doc.string()},
          {"PATH=/usr/bin:/bin"});
      EXPECT_EQ(t.status, 0) << t.err;
      EXPECT_TRUE(platform::text::is_valid_utf8(t.out)) << t.out;
      out.push_back(t.out.ends_with('\n') ? t.out.substr(0, t.out.size() - 1) : t.out);  // xmllint's own LF
    }
    return out;
  };
  const std::string checker = std::string(KAL_SOURCE_DIR) + "/tests/core/dlna_server/didl_lite_check.py";
  // Takes the path from the database by track id, which gives the file to compare with
  // independently of the address in the answer.
  const auto stored_path = [&](const std::string& track) {
    return platform::db::Query(
               "SELECT f.path FROM library_tracks t JOIN library_files f ON f.id = t.file_id WHERE t.id = ?")
        .bind(track)
        .fetch_one<std::string>(*pool_)
        .value();
  };
  // The previous download is deleted first, so a failed request gives an empty string and not the
  // bytes of the last file.
  const auto fetch = [&](const std::string& url) {
    const fs::path got = dir_.path() / "got";
    fs::remove(got);
    const auto r =
        run_process({"/usr/bin/curl", "-sS", "--fail", "--max-time", "60", "-o", got.string(), url},
                    {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.status, 0) << url << r.err;
    return fs::exists(got) ? read_file(got) : std::string();
  };

  std::vector<std::string> queue = {"0"};
  std::set<std::string> seen = {"0"}, titles, streamed_under_folders;
  std::size_t links = 0;
  for (std::size_t at = 0; at < queue.size() && at < 300; ++at) {
    // A copy, because adding to queue below can move its elements in memory.
    const std::string id = queue[at];
    unsigned got = 0, total = 0;
    // Pages of two, so that even small folders are split. At most 100 pages are read per
    // container, which ends the loop should the total never be reached.
    for (unsigned start = 0, pages = 0; pages < 100; start += 2, ++pages) {
      const auto a = browse(id, "BrowseDirectChildren", std::to_string(start), "2");
      ASSERT_EQ(a.status, 200) << id << a.body;
      total = a.matches;
      got += a.returned;
      if (a.returned > 0) {
        for (const auto& t : lint_titles(a.didl)) titles.insert(t);
        const fs::path doc = dir_.path() / "walk.xml";
        std::ofstream(doc, std::ios::binary | std::ios::trunc) << a.didl;
        const auto parsed = run_process({"/usr/bin/python3", checker, doc.string()}, {"PATH=/usr/bin:/bin"});
        EXPECT_EQ(parsed.status, 0) << parsed.err << a.didl;
      }
      for (const auto& c : a.containers)
        if (seen.insert(c.id).second) queue.push_back(c.id);
      for (const auto& item : xml::tagged(a.didl, "item")) {
        for (const auto& res : xml::tagged(item.inner, "res")) {
          const std::string url = xml::decode(res.inner);
          // The seven characters of /media/ are skipped, and what follows is the track id.
          const std::string track = url.substr(url.rfind("/media/") + 7);
          EXPECT_EQ(fetch(url), read_file(stored_path(track))) << url;
          // A track is reached through its album as well; this set records only those met while
          // browsing folders, where the path itself had to be matched with the library.
          if (id.find("/folders/") != std::string::npos) streamed_under_folders.insert(track);
          ++links;
        }
      }
      for (const auto& c : xml::tagged(a.didl, "container")) {
        // Only the album made in this test has a cover file on disk; the one named by SetUp() was
        // not created here.
        if (xml::attr(c.start_tag, "id") != fmt::format("0/lib/{}/albums/{}", lib_, album)) continue;
        for (const auto& art : xml::tagged(c.inner, "albumArtURI")) {
          EXPECT_EQ(fetch(xml::decode(art.inner)), read_file(cover));
          ++links;
        }
      }
      // The root and a library are never paged: one answer holds them all.
      if (start + a.returned >= a.matches || a.returned == a.matches) break;
    }
    // The pages must add up to the announced total, with no object lost or repeated in the count.
    EXPECT_EQ(got, total) << id;
  }
  EXPECT_LT(queue.size(), 300u);
  // Each folder is reached under the id of its own bytes.
  for (const fs::path& d : {odd, latin, deep, broken, percent, old_disk})
    EXPECT_TRUE(seen.contains(folder_id(d))) << d;
  // The encoded path is the part after the last slash, so the encoding itself contains none.
  // Decoding gives back the exact bytes, including the one that is not UTF-8.
  EXPECT_EQ(dlna::decode_path(folder_id(latin).substr(folder_id(latin).rfind('/') + 1)), latin.string());
  for (const std::string& t : odd_tracks) EXPECT_TRUE(streamed_under_folders.contains(t)) << t;
  for (const std::string& want :
       {"Caf" + fffd + " Latin", std::string("line\nbreak"), std::string("100% pure"),
        std::string("sous-dossier"), "Caf" + fffd + " Album", "Vieux disque " + fffd})
    EXPECT_TRUE(titles.contains(want)) << want;
  // Compared with the form meant for display, in which the bytes that are not UTF-8 have been
  // replaced.
  for (const File& f : files) EXPECT_TRUE(titles.contains(f.shown)) << f.shown;
  // Six files, each found at least twice, make 12 links or more.
  EXPECT_GE(links, 2 * std::size(files));  // under the album and under the folders
}

}  // namespace KAL_UNITY_ID
}  // namespace
}  // namespace kal::test
