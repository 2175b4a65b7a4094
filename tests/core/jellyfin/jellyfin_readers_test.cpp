// The Jellyfin client's pure pieces and the item reader, as tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/jellyfin/catalog.hpp"
#include "core/jellyfin/client.hpp"
#include "helper/library/image_digest.hpp"
#include "platform/json/json.hpp"

namespace kal::core::jellyfin {
namespace {

using Json = nlohmann::ordered_json;
using catalog::parse_song;
using catalog::RemoteSong;

// Feeds literal text and JSON to the functions that clean addresses, build headers, URLs and
// bodies, interpret answers and turn items into songs, and compares the results with tables. No
// server is needed: even the one request made uses an address that cannot be parsed. JSON is held
// in nlohmann's ordered type, so dump() keeps the order of insertion and bodies can be compared as
// text. A malformed literal throws and fails its test.
Json parsed(const char* text) { return Json::parse(text); }

// Surrounding blanks, Unicode ones included, trailing slashes and a final /web in either case are
// removed. The first case loses its blanks, then the slash, then /web. The segment must match
// whole, so /webapp stays, and no scheme is added to h:8096.
TEST(JellyfinText, TrimBase) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  http://h:8096/jellyfin/web/ \t", "http://h:8096/jellyfin"},
      {"http://h/WEB", "http://h"},
      {"http://h/Web//", "http://h"},
      {"/web", ""},
      {"http://h/webapp", "http://h/webapp"},
      {"\u00a0http://h///\u3000", "http://h"},
      {"h:8096", "h:8096"},
  };
  for (const auto& [typed, base] : cases) EXPECT_EQ(client::trim_base(typed), base) << typed;
}

// The device id is the MD5 of "kalvestra-" and the device name, so the same name gives the same id
// each time. Token is written only when one is given.
TEST(JellyfinText, Authorization) {
  const std::string id = helper::library::md5_hex("kalvestra-atelier");
  EXPECT_EQ(client::authorization_text("atelier", "0.4.3", std::nullopt),
            R"(MediaBrowser Client="Kalvestra", Device="atelier", DeviceId=")" + id + R"(", Version="0.4.3")");
  EXPECT_EQ(client::authorization_text("atelier", "0.4.3", std::string_view("tok")),
            R"(MediaBrowser Client="Kalvestra", Device="atelier", DeviceId=")" + id +
                R"(", Version="0.4.3", Token="tok")");
  // The header shows a cleaned name; the id hashes the raw one.
  const std::string raw = "a\"b\r\nc\x7f\u0085d";
  // The name a"b, CR LF, c, DEL, U+0085, d becomes a'bcd: the double quote turns into a single
  // one, as it would close the quoted value, and control characters vanish, as a line break would
  // end the header. The token loses its line break too.
  const std::string header = client::authorization_text(raw, "0.4.3", std::string_view("t\r\nk"));
  EXPECT_NE(header.find(R"(Device="a'bcd")"), std::string::npos) << header;
  EXPECT_NE(header.find(helper::library::md5_hex("kalvestra-" + raw)), std::string::npos);
  EXPECT_NE(header.find(R"(Token="tk")"), std::string::npos);
}

// COMPUTERNAME wins over HOSTNAME, and "ordinateur" stands in when neither is set. The byte 0xFF
// alone is not valid UTF-8, so that COMPUTERNAME is passed over and HOSTNAME is used.
TEST(JellyfinText, DeviceFromEnvironment) {
  const char* computer = std::getenv("COMPUTERNAME");
  const char* host = std::getenv("HOSTNAME");
  // The values are copied before the environment changes, because the pointers from getenv may not
  // survive unsetenv or setenv. Afterwards the pointers serve only to tell whether a variable was
  // set.
  const std::string saved_computer = computer ? computer : "", saved_host = host ? host : "";
  unsetenv("COMPUTERNAME");
  unsetenv("HOSTNAME");
  EXPECT_EQ(client::device_name(), "ordinateur");
  const std::string header = client::authorization(std::nullopt);
  EXPECT_NE(header.find(helper::library::md5_hex("kalvestra-ordinateur")), std::string::npos);
  EXPECT_TRUE(header.ends_with(R"(, Version="0.4.3")")) << header;
  setenv("HOSTNAME", "salon", 1);
  EXPECT_EQ(client::device_name(), "salon");
  setenv("COMPUTERNAME", "bureau", 1);
  EXPECT_EQ(client::device_name(), "bureau");
  setenv("COMPUTERNAME", "\xff", 1);
  EXPECT_EQ(client::device_name(), "salon");
  // Later tests in the same process see the environment as it was, a variable that was unset being
  // removed again and not left empty. The checks above do not return on failure, so this is
  // reached.
  if (computer) setenv("COMPUTERNAME", saved_computer.c_str(), 1); else unsetenv("COMPUTERNAME");
  if (host) setenv("HOSTNAME", saved_host.c_str(), 1); else unsetenv("HOSTNAME");
}

TEST(JellyfinText, ReadAnswer) {
  struct Case {
    long status;
    std::string_view body;
    std::optional<std::string_view> error;  // none: success
    const char* value;                       // the JSON expected
  };
  // The status is judged before the body: 404 with valid JSON is still an error, and 401 and 404
  // have texts of their own. In the 200 range a blank body counts as JSON null, and one that is
  // not JSON means the server is not Jellyfin.
  const Case cases[] = {
      {200, "", std::nullopt, "null"},
      {204, "", std::nullopt, "null"},
      {200, " \r\n\t ", std::nullopt, "null"},
      {200, R"({"a":[1]})", std::nullopt, R"({"a":[1]})"},
      {200, "OK", "ce n'est pas un serveur Jellyfin", nullptr},
      {200, "<html></html>", "ce n'est pas un serveur Jellyfin", nullptr},
      {404, R"({"a":1})", "élément introuvable sur le serveur", nullptr},
      {401, R"({"a":1})", "identifiant, mot de passe ou jeton refusé", nullptr},
      {403, "", "serveur : HTTP 403", nullptr},
      {500, "{}", "serveur : HTTP 500", nullptr},
      {302, "", "serveur : HTTP 302", nullptr},
  };
  for (const auto& c : cases) {
    auto answer = client::read_answer(c.status, c.body);
    if (c.error) {
      ASSERT_FALSE(answer) << c.status << " " << c.body;
      EXPECT_EQ(answer.error(), *c.error);
    } else {
      ASSERT_TRUE(answer) << c.status << " " << answer.error();
      EXPECT_EQ(*answer, parsed(c.value));
    }
  }
  // A transfer that failed has no status to judge. Its text follows a fixed prefix, and
  // is_unreachable of the Subsonic client must recognise the resulting message.
  platform::curl::TransferError cut;
  cut.stage = platform::curl::Stage::body;
  cut.cause = platform::curl::Cause::cut;
  cut.text = "connexion coupée";
  auto answer = client::read(std::unexpected(cut));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "serveur injoignable : connexion coupée");
  EXPECT_TRUE(subsonic::client::is_unreachable(answer.error()));
}

TEST(JellyfinText, InfoViewsAndLogins) {
  auto info = client::info_of(parsed(R"({"Version":"10.10.7","Id":"x"})"));
  EXPECT_EQ(info.server_type, "jellyfin");
  EXPECT_EQ(info.server_version, "10.10.7");
  EXPECT_FALSE(info.open_subsonic);
  EXPECT_FALSE(info.display_name || info.unique_id);
  EXPECT_FALSE(client::info_of(parsed(R"({"Version":10})")).server_version);
  EXPECT_FALSE(client::info_of(parsed("[]")).server_version);
  // The presence of the Id key is enough, even with a null value, but the answer must be an
  // object.
  EXPECT_TRUE(client::is_public_info(parsed(R"({"Id":null})")));
  EXPECT_FALSE(client::is_public_info(parsed(R"([{"Id":"x"}])")));

  // Only the exact type "music" is kept. A missing name becomes "Musique" while an empty one stays
  // empty, and entries with a numeric Id or that are not objects are skipped without failing the
  // rest.
  const auto views = client::parse_views(parsed(R"({"Items":[
      {"Id":"a","Name":"Jazz","CollectionType":"music"},
      {"Id":"b","CollectionType":"music"},
      {"Id":"c","Name":"","CollectionType":"music"},
      {"Id":"d","Name":"Films","CollectionType":"movies"},
      {"Id":"e","Name":"M","CollectionType":"Music"},
      {"Id":5,"Name":"N","CollectionType":"music"}, 3]})"));
  const std::vector<client::MusicFolder> expected{{"a", "Jazz"}, {"b", "Musique"}, {"c", ""}};
  EXPECT_EQ(views, expected);
  EXPECT_TRUE(client::parse_views(parsed(R"({"Items":{}})")).empty());

  // Names match without regard to ASCII case only: LECTEUR finds Lecteur, but ZOÉ does not find
  // Zoé. "sans" does find its user, who has no Id, and so gets a different error from an unknown
  // name.
  const Json users = parsed(R"([{"Name":"Zoé","Id":"z"},{"Name":"Lecteur","Id":"l"},{"Name":"Sans"}])");
  EXPECT_EQ(client::user_of(users, "LECTEUR").value(), "l");
  EXPECT_EQ(client::user_of(users, "Zoé").value(), "z");
  EXPECT_EQ(client::user_of(users, "ZOÉ").error(), "utilisateur introuvable sur ce serveur");
  EXPECT_EQ(client::user_of(users, "sans").error(), "utilisateur sans identifiant");
  EXPECT_EQ(client::user_of(parsed("{}"), "a").error(), "utilisateur introuvable sur ce serveur");

  // An empty token is accepted as it stands; a missing one is an error, as is a user Id that is
  // not a string.
  EXPECT_EQ(client::login_of(parsed(R"({"AccessToken":"","User":{"Id":"u"}})")).value(),
            (std::pair<std::string, std::string>{"", "u"}));
  EXPECT_EQ(client::login_of(parsed(R"({"User":{"Id":"u"}})")).error(), "le serveur n'a pas rendu de jeton");
  EXPECT_EQ(client::login_of(parsed(R"({"AccessToken":"t","User":{"Id":3}})")).error(),
            "le serveur n'a pas rendu l'utilisateur");
}

// An absent argument leaves its key out, whereas an empty list is written as []. The two must stay
// distinct, and the ids keep the order given, b before a.
TEST(JellyfinText, PlaylistBody) {
  EXPECT_EQ(client::playlist_body("Soir", std::nullopt).dump(), R"({"Name":"Soir"})");
  EXPECT_EQ(client::playlist_body(std::nullopt, std::vector<std::string>{}).dump(), R"({"Ids":[]})");
  EXPECT_EQ(client::playlist_body("S", std::vector<std::string>{"b", "a"}).dump(), R"({"Name":"S","Ids":["b","a"]})");
  EXPECT_EQ(client::playlist_body(std::nullopt, std::nullopt).dump(), "{}");
}

// Query names and values are form-encoded, so a space becomes + and & becomes %26, and the token
// comes last as api_key. An item id is percent-encoded as a single path segment: the slash,
// question mark and hash of id/1?# cannot split the URL.
TEST(JellyfinText, Urls) {
  const client::Server server{"http://h:8096/jf", "tok en", "u/1", false};
  const std::pair<std::string, std::string> query[] = {{"a b", "x&y é"}};
  EXPECT_EQ(server.url("/Items/1", query).value(), "http://h:8096/jf/Items/1?a+b=x%26y+%C3%A9&api_key=tok+en");
  EXPECT_EQ(server.stream_url("id/1?#", std::nullopt).value(),
            "http://h:8096/jf/Audio/id%2F1%3F%23/stream?static=true&api_key=tok+en");
  // The transcoding rate is given in kbit/s and sent in bit/s, 320 as 320000; the format appears
  // both as the extension and as audioCodec.
  EXPECT_EQ(server.stream_url("abc", client::Transcode{"mp3", 320}).value(),
            "http://h:8096/jf/Audio/abc/stream.mp3?audioCodec=mp3&audioBitRate=320000&static=false&api_key=tok+en");
  // A base that does not parse yields an error from both calls, before any request could be sent.
  EXPECT_FALSE(client::Server({"not a url", "t", "u", false}).url("/x"));
  EXPECT_FALSE(client::Server({"not a url", "t", "u", false}).get("/x"));
}

// An item without a name takes its id as title. The title is copied before the id is moved; the
// other order would leave it with a moved-from string.
RemoteSong only_id(std::string id) {
  RemoteSong song;
  song.title = id;
  song.id = std::move(id);
  return song;
}

// Without a non-blank string Id there is no song, whatever the JSON type. The id is trimmed, and
// the title falls back to the trimmed form.
TEST(JellyfinItems, Unidentified) {
  for (const char* item : {R"({})", R"({"Id":5})", R"({"Id":"  \t"})", R"([{"Id":"x"}])", R"("x")", "null"})
    EXPECT_FALSE(parse_song(parsed(item))) << item;
  EXPECT_EQ(parse_song(parsed(R"({"Id":" x "})")), only_id("x"));
}

// Numbers are truncated, then clamped to their field: year 1999.7 gives 1999, track 70000 gives
// 65535. Zero and negatives mean absent, and 0.109 counts as zero. A bit rate is tested before its
// division by 1000, so 999 is kept as 0 while 0 is dropped. Ticks are a ten-millionth of a second:
// 25000000 is 2.5 s.
TEST(JellyfinItems, Fields) {
  // Each case: the members added to {"Id":"i"}, and the change it makes.
  struct Case {
    const char* members;
    // A lambda without captures converts to this plain function pointer. An empty body states that
    // the member must change nothing.
    void (*expect)(RemoteSong&);
  };
  // Artists are joined with "; " untrimmed, so "A " and " B" give "A ;  B". Only the first genre
  // and the first media source count. An album image tag takes precedence: with an AlbumId the
  // cover is that id, with an empty one there is no cover, even if the item has its own image. A
  // null album tag falls through to the item, where the Primary key suffices even when null,
  // giving "i".
  const Case cases[] = {
      {R"("Name":" Titre ")", [](RemoteSong& s) { s.title = "Titre"; }},
      {R"("Name":"  ")", [](RemoteSong&) {}},
      {R"("AlbumId":" al ","Album":"A","AlbumArtist":" B ")",
       [](RemoteSong& s) { s.album_id = "al"; s.album = "A"; s.album_artist = "B"; }},
      {R"("Artists":["A "," B"])", [](RemoteSong& s) { s.artist = "A ;  B"; }},
      {R"("Artists":[1,2])", [](RemoteSong&) {}},
      {R"("Artists":[1,"C"])", [](RemoteSong& s) { s.artist = "C"; }},
      {R"("ProductionYear":1999.7)", [](RemoteSong& s) { s.year = 1999; }},
      {R"("ProductionYear":1e30)", [](RemoteSong& s) { s.year = std::numeric_limits<std::int64_t>::max(); }},
      {R"("ProductionYear":"1999")", [](RemoteSong&) {}},
      {R"("ProductionYear":-4)", [](RemoteSong&) {}},
      {R"("ProductionYear":0.109)", [](RemoteSong&) {}},
      {R"("IndexNumber":0.5)", [](RemoteSong&) {}},
      {R"("Genres":[" Jazz ","Rock"])", [](RemoteSong& s) { s.genre = " Jazz "; }},
      {R"("Genres":[""])", [](RemoteSong& s) { s.genre = ""; }},
      {R"("Genres":[3,"Rock"])", [](RemoteSong&) {}},
      {R"("IndexNumber":70000,"ParentIndexNumber":3.9)", [](RemoteSong& s) { s.track = 65535; s.disc = 3; }},
      {R"("IndexNumber":0)", [](RemoteSong&) {}},
      {R"("RunTimeTicks":25000000)", [](RemoteSong& s) { s.duration = 2.5; }},
      {R"("RunTimeTicks":0)", [](RemoteSong&) {}},
      {R"("RunTimeTicks":-10)", [](RemoteSong&) {}},
      {R"("MediaSources":[{"Bitrate":320000}])", [](RemoteSong& s) { s.bit_rate = 320; }},
      {R"("MediaSources":[{"Bitrate":999}])", [](RemoteSong& s) { s.bit_rate = 0; }},
      {R"("MediaSources":[{"Bitrate":0}])", [](RemoteSong&) {}},
      {R"("MediaSources":[{"Bitrate":1e300}])", [](RemoteSong& s) { s.bit_rate = 4294967295u; }},
      {R"("MediaSources":[{"Container":"FLAC","Size":123.9}],"Container":"mp3")",
       [](RemoteSong& s) { s.suffix = "flac"; s.size = 123; }},
      {R"("Container":"MP3")", [](RemoteSong& s) { s.suffix = "mp3"; }},
      {R"("MediaSources":[{"Container":7}],"Container":"Ogg")", [](RemoteSong& s) { s.suffix = "ogg"; }},
      {R"("MediaSources":[{"MediaStreams":[{"Type":"Video","SampleRate":1},{"Type":"Audio","SampleRate":48000,"BitDepth":24,"Channels":2}]}])",
       [](RemoteSong& s) { s.sampling_rate = 48000; s.bit_depth = 24; s.channels = 2; }},
      {R"("MediaSources":[{"MediaStreams":[{"Type":"audio","SampleRate":48000}]}])", [](RemoteSong&) {}},
      {R"("MediaSources":[{}, {"Bitrate":320000}])", [](RemoteSong&) {}},
      {R"("AlbumPrimaryImageTag":"t","AlbumId":"al","ImageTags":{"Primary":"p"})",
       [](RemoteSong& s) { s.album_id = "al"; s.cover_art = "al"; }},
      {R"("AlbumPrimaryImageTag":"t","AlbumId":"","ImageTags":{"Primary":"p"})", [](RemoteSong&) {}},
      {R"("AlbumPrimaryImageTag":null,"AlbumId":"al","ImageTags":{"Primary":null})",
       [](RemoteSong& s) { s.album_id = "al"; s.cover_art = "i"; }},
      {R"("ImageTags":{"Backdrop":"b"})", [](RemoteSong&) {}},
      {R"("UserData":{"IsFavorite":true})", [](RemoteSong& s) { s.starred = true; }},
      {R"("UserData":{"IsFavorite":"true"})", [](RemoteSong&) {}},
      {R"("Path":" /m/a.flac ")", [](RemoteSong& s) { s.server_path = "/m/a.flac"; }},
      {R"("Path":"")", [](RemoteSong&) {}},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"Id":"i",)") + c.members + "}";
    // Whole songs are compared, so a member that also altered an unrelated field would fail.
    RemoteSong expected = only_id("i");
    c.expect(expected);
    const auto song = parse_song(parsed(text.c_str()));
    ASSERT_TRUE(song) << text;
    EXPECT_EQ(*song, expected) << text << "\n" << subsonic::catalog::debug_text(*song);
    EXPECT_FALSE(song->user_rating);
  }
}

// Entries without a usable Id are stepped over, so two songs come out of five entries, and next()
// goes on returning nothing once the end is reached. A null pointer or a JSON object gives an
// empty list.
TEST(JellyfinItems, LazyIteration) {
  const Json items = parsed(R"([{"Id":"a"}, {"Id":""}, 4, {"Id":"b"}, {}])");
  catalog::ItemSongs reader(&items);
  EXPECT_EQ(reader.next()->id, "a");
  EXPECT_EQ(reader.next()->id, "b");
  EXPECT_FALSE(reader.next());
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(catalog::songs_of(nullptr).empty());
  const Json object = parsed(R"({"Id":"a"})");
  EXPECT_TRUE(catalog::songs_of(&object).empty());
  EXPECT_EQ(catalog::songs_of(&items).size(), 2u);
}

// A page of fewer than 500 items ends the listing even when the total promises more, as with 499
// of 1000. A full page goes on while the next start is below the total, or when no total is known;
// 600 items with a total of 601 leave one to fetch.
TEST(JellyfinItems, Paging) {
  struct Case {
    std::size_t items, next_start;
    std::optional<std::uint64_t> total;
    bool more;
  };
  const Case cases[] = {
      {500, 500, 1000, true}, {500, 1000, 1000, false}, {500, 500, std::nullopt, true},
      {499, 499, 1000, false}, {0, 0, std::nullopt, false}, {600, 600, 601, true},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog::more_pages(c.items, c.next_start, c.total), c.more) << c.items;
}

}  // namespace
}  // namespace kal::core::jellyfin
