// The media-server model and the Subsonic readers as pure functions: kinds,
// restored clients, remote paths, the song record's debug text and
// fingerprint, request addresses, envelopes, probe answers, folders and
// song entries.
#include <gtest/gtest.h>

#include <set>

#include "core/remote/remote.hpp"
#include "core/subsonic/catalog.hpp"
#include "core/subsonic/client.hpp"
#include "platform/json/json.hpp"
#include "platform/json/text.hpp"
#include "platform/text/percent.hpp"

namespace kal::core {
namespace {

using nlohmann::ordered_json;
using remote::Backend;
using remote::Kind;
using remote::Stored;
using subsonic::catalog::RemoteSong;
using subsonic::client::Auth;
using subsonic::client::Server;

// Dereferences without a check, so the text passed in must be valid JSON. Malformed answers are
// not what these tests are about.
ordered_json json(std::string_view text) { return *platform::json::parse(text); }

// A record with the two given texts and the defaults of RemoteSong in every other field.
RemoteSong named(std::string id, std::string title) {
  RemoteSong song;
  song.id = std::move(id);
  song.title = std::move(title);
  return song;
}

// Letter case is ignored, but the word must match as a whole: "jellyfin " with its trailing space
// is not recognised. Whatever is not recognised, the empty text included, becomes Subsonic, so
// parsing has no failure to handle.
TEST(RemoteModel, KindParse) {
  const std::pair<std::string_view, Kind::Value> cases[] = {
      {"jellyfin", Kind::Jellyfin}, {"JellyFin", Kind::Jellyfin}, {"JELLYFIN", Kind::Jellyfin},
      {"dlna", Kind::Dlna},         {"DLNA", Kind::Dlna},         {"Dlna", Kind::Dlna},
      {"jellyfin ", Kind::Subsonic}, {"", Kind::Subsonic},        {"subsonic", Kind::Subsonic},
      {"plex", Kind::Subsonic}};
  for (const auto& [text, kind] : cases) EXPECT_EQ(Kind::parse(text), kind) << '"' << text << '"';
}

TEST(RemoteModel, Restore) {
  // Stored is filled by position: token, salt, API key, user id. Here only the key is set, which
  // is enough for Subsonic.
  auto key = Backend::restore(Kind::Subsonic, "http://h", "me", Stored{{}, {}, "K", {}});
  ASSERT_TRUE(key);
  // std::get throws if the client is of another type, so this line also checks which client was
  // built.
  const auto& s1 = std::get<Server>(key->client());
  EXPECT_EQ(s1.base, "http://h");
  EXPECT_EQ(s1.auth, Auth{Auth::ApiKey{"K"}});

  // With a key and a token both stored, the key wins and the token is not used.
  auto both = Backend::restore(Kind::Subsonic, "http://h", "me", Stored{"T", "S", "K", "U"});
  ASSERT_TRUE(both);
  EXPECT_EQ(std::get<Server>(both->client()).auth, Auth{Auth::ApiKey{"K"}});

  auto token = Backend::restore(Kind::Subsonic, "http://h", "me", Stored{"T", "S", {}, {}});
  ASSERT_TRUE(token);
  // The user name comes from the separate argument, not from the stored fields.
  EXPECT_EQ(std::get<Server>(token->client()).auth, (Auth{Auth::Token{"me", "T", "S"}}));
  EXPECT_EQ(token->kind(), Kind::Subsonic);

  // A token cannot be used without the salt it was made with. The two cases after it show the same
  // for Jellyfin, which needs both a credential and a user id.
  EXPECT_EQ(Backend::restore(Kind::Subsonic, "http://h", "me", Stored{"T", {}, {}, {}}).error(),
            "identifiants du serveur manquants");
  EXPECT_EQ(Backend::restore(Kind::Jellyfin, "http://j", "me", Stored{"T", {}, {}, {}}).error(),
            "identifiants du serveur manquants");
  EXPECT_EQ(Backend::restore(Kind::Jellyfin, "http://j", "me", Stored{{}, {}, {}, "U"}).error(),
            "identifiants du serveur manquants");

  // The key is preferred to the token here as well. The last member of the server is true when the
  // credential is an API key and false for a token, as the next case shows.
  auto jf = Backend::restore(Kind::Jellyfin, "http://j", "me", Stored{"T", {}, "K", "U"});
  ASSERT_TRUE(jf);
  EXPECT_EQ(jf->kind(), Kind::Jellyfin);
  EXPECT_EQ(std::get<jellyfin::client::Server>(jf->client()),
            (jellyfin::client::Server{"http://j", "K", "U", true}));
  auto jt = Backend::restore(Kind::Jellyfin, "http://j", "me", Stored{"T", {}, {}, "U"});
  ASSERT_TRUE(jt);
  EXPECT_EQ(std::get<jellyfin::client::Server>(jt->client()), (jellyfin::client::Server{"http://j", "T", "U", false}));

  // DLNA needs no credentials, so an empty record is accepted; the address is the location of the
  // device description.
  auto dlna = Backend::restore(Kind::Dlna, "http://d/desc.xml", "", Stored{});
  ASSERT_TRUE(dlna);
  EXPECT_EQ(dlna->kind(), Kind::Dlna);
  EXPECT_EQ(std::get<dlna_client::client::Server>(dlna->client()).location, "http://d/desc.xml");
}

TEST(RemoteModel, SourceOf) {
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {"remote://12/al-1/tr-9", 12},
      {"remote://7", 7},
      {"remote://+7/a/b", 7},
      {"remote://-3/a/b", -3},
      {"remote://9223372036854775807/x", 9223372036854775807},
      {"/music/a.flac", 0},
      {"remote://", 0},
      {"remote://abc/a/b", 0},
      {"Remote://12/a/b", 0},
      {"remote://12345678901234567890/a/b", 0},
      {"remote://+/a", 0},
      {"remote://-/a", 0},
      {"remote://+-5/a", 0},
      {"remote://1 2/a", 0},
      {"remote:///a/b", 0},
  };
  for (const auto& [path, id] : cases) EXPECT_EQ(remote::source_of(path), id) << path;
}

// A song without an album gets "_" in its place, so the path keeps its three segments. source_of()
// must read back the id that was written.
TEST(RemoteModel, TrackPath) {
  RemoteSong song = named("T", "T");
  song.album_id = "A";
  EXPECT_EQ(remote::track_path(12, song), "remote://12/A/T");
  song.album_id.reset();
  EXPECT_EQ(remote::track_path(12, song), "remote://12/_/T");
  EXPECT_EQ(remote::source_of(remote::track_path(12, song)), 12);
}

// Every field has a value, so the debug text shows each one and a change to a single field can be
// seen in the fingerprint. The duration 205.5 has an exact binary form and prints without rounding
// noise.
RemoteSong full_song() {
  RemoteSong s;
  s.id = "s1";
  s.album_id = "al1";
  s.title = "Title";
  s.artist = "Art";
  s.album = "Alb";
  s.album_artist = "AA";
  s.year = 2001;
  s.genre = "Rock";
  s.track = 3;
  s.disc = 1;
  s.duration = 205.5;
  s.bit_rate = 320;
  s.bit_depth = 16;
  s.sampling_rate = 44100;
  s.channels = 2;
  s.suffix = "flac";
  s.size = 1234;
  s.cover_art = "al1";
  s.user_rating = 4;
  s.starred = true;
  s.server_path = "a/b.flac";
  return s;
}

// The order of the fields, the Some/None wrapping and the spacing are all fixed, because the
// fingerprint is a hash of such a text. Changing the layout would give every song a new
// fingerprint. A rating of 4 is a floating-point value and prints as 4.0.
TEST(RemoteSongText, DebugText) {
  EXPECT_EQ(subsonic::catalog::debug_text(full_song()),
            "RemoteSong { id: \"s1\", album_id: Some(\"al1\"), title: \"Title\", artist: Some(\"Art\"), "
            "album: Some(\"Alb\"), album_artist: Some(\"AA\"), year: Some(2001), genre: Some(\"Rock\"), "
            "track: Some(3), disc: Some(1), duration: Some(205.5), bit_rate: Some(320), bit_depth: Some(16), "
            "sampling_rate: Some(44100), channels: Some(2), suffix: Some(\"flac\"), size: Some(1234), "
            "cover_art: Some(\"al1\"), user_rating: Some(4.0), starred: true, server_path: Some(\"a/b.flac\") }");
  EXPECT_EQ(subsonic::catalog::debug_text(named("x", "x")),
            "RemoteSong { id: \"x\", album_id: None, title: \"x\", artist: None, album: None, album_artist: None, "
            "year: None, genre: None, track: None, disc: None, duration: None, bit_rate: None, bit_depth: None, "
            "sampling_rate: None, channels: None, suffix: None, size: None, cover_art: None, user_rating: None, "
            "starred: false, server_path: None }");
}

TEST(RemoteSongText, EscapesAndNumbers) {
  const std::pair<std::string, std::string> texts[] = {
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"a\tb\rc\nd", "\"a\\tb\\rc\\nd\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"a\x01" "b", "\"a\\u{1}b\""},
      {"\x7f", "\"\\u{7f}\""},
      {"\xc2\x85", "\"\\u{85}\""},
      {"\xe2\x80\xa8", "\"\\u{2028}\""},
      {"Éàü 日本 🎵", "\"Éàü 日本 🎵\""},
  };
  for (const auto& [title, written] : texts) {
    const RemoteSong song = named("i", title);
    const std::string text = subsonic::catalog::debug_text(song);
    // The field name in front and the comma behind make sure that the whole written value is
    // matched and not just a part of it.
    EXPECT_NE(text.find("title: " + written + ","), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
  }
  // Whole numbers keep ".0". The exponent form starts at 1e16 and below 0.0001: 1e15 is written
  // out in full and 1.5e-5 is not. A negative number follows the same limits by its magnitude.
  const std::pair<double, std::string_view> numbers[] = {
      {205.5, "205.5"}, {1e16, "1e16"}, {1.5e-5, "1.5e-5"}, {3.0, "3.0"}, {0.0, "0.0"}, {-2.25, "-2.25"},
      {1e15, "1000000000000000.0"}, {0.0001, "0.0001"}, {1.25e20, "1.25e20"}, {0.1, "0.1"}, {1e-7, "1e-7"},
      {-1e16, "-1e16"}};
  for (const auto& [value, written] : numbers) EXPECT_EQ(subsonic::catalog::debug_double(value), written) << value;
}

TEST(RemoteSongText, Fingerprint) {
  const RemoteSong base = full_song();
  const std::string print = base.fingerprint();
  // An MD5 sum in lower-case hex has 32 digits.
  ASSERT_EQ(print.size(), 32u);
  EXPECT_EQ(print.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(base.fingerprint(), print);

  // The rating and the star do not enter the fingerprint: removing both, or setting another
  // rating, leaves it as it was. A song that was merely rated or starred therefore does not look
  // changed.
  RemoteSong same = base;
  same.user_rating.reset();
  same.starred = false;
  EXPECT_EQ(same.fingerprint(), print);
  same.user_rating = 1;
  EXPECT_EQ(same.fingerprint(), print);

  // insert() reports false for a value already present, so each changed record must differ from
  // the original and from all the other changed ones, not just from the original.
  std::set<std::string> prints{print};
  // One change for each field that counts, and two for the artist: an empty text and no artist at
  // all must give different fingerprints. A field added to RemoteSong needs an entry here and a
  // value in full_song().
  const std::function<void(RemoteSong&)> changes[] = {
      [](RemoteSong& s) { s.id = "s2"; },          [](RemoteSong& s) { s.album_id.reset(); },
      [](RemoteSong& s) { s.title = "Title\n"; },  [](RemoteSong& s) { s.artist = ""; },
      [](RemoteSong& s) { s.artist.reset(); },     [](RemoteSong& s) { s.album = "alb"; },
      [](RemoteSong& s) { s.album_artist.reset(); }, [](RemoteSong& s) { s.year = 2002; },
      [](RemoteSong& s) { s.genre = "Jazz"; },     [](RemoteSong& s) { s.track = 4; },
      [](RemoteSong& s) { s.disc = 2; },           [](RemoteSong& s) { s.duration = 205.25; },
      [](RemoteSong& s) { s.bit_rate = 256; },     [](RemoteSong& s) { s.bit_depth = 24; },
      [](RemoteSong& s) { s.sampling_rate = 48000; }, [](RemoteSong& s) { s.channels = 1; },
      [](RemoteSong& s) { s.suffix = "mp3"; },     [](RemoteSong& s) { s.size = 1235; },
      [](RemoteSong& s) { s.cover_art.reset(); },  [](RemoteSong& s) { s.server_path = "a/c.flac"; },
  };
  for (const auto& change : changes) {
    // Starts from a fresh copy, so the changes do not add up.
    RemoteSong other = base;
    change(other);
    EXPECT_TRUE(prints.insert(other.fingerprint()).second) << subsonic::catalog::debug_text(other);
  }
  // Fixed across runs: the MD5 of the debug text of the bare record (md5sum agrees).
  EXPECT_EQ(named("x", "x").fingerprint(), "674ad6e4f97beb86402c77467559a2f7");
}

TEST(SubsonicClient, TrimBase) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  http://h:4040/rest/  ", "http://h:4040"}, {"http://h/app/rest", "http://h"},
      {"http://h/REST", "http://h"},                {"http://h/App/", "http://h"},
      {"http://h/restful", "http://h/restful"},     {"http://h//", "http://h"},
      {"http://h/music/rest//", "http://h/music"},  {"", ""},
      {"/rest", ""}};
  for (const auto& [typed, base] : cases) EXPECT_EQ(subsonic::client::trim_base(typed), base) << typed;
}

// In the Subsonic protocol the token is the MD5 of the password followed by the salt. Each call
// draws a new salt, so the same password gives two different tokens. That is why the test checks
// lengths and digits instead of fixed values.
TEST(SubsonicClient, FromPassword) {
  const Auth a = Auth::from_password("me", "pw");
  const Auth b = Auth::from_password("me", "pw");
  const auto& ta = std::get<Auth::Token>(a.value);
  const auto& tb = std::get<Auth::Token>(b.value);
  EXPECT_EQ(ta.username, "me");
  EXPECT_NE(ta.salt, tb.salt);
  EXPECT_NE(ta.token, tb.token);
  for (const auto* t : {&ta, &tb}) {
    EXPECT_EQ(t->salt.size(), 12u);
    EXPECT_EQ(t->salt.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(t->token.size(), 32u);
  }
}

TEST(SubsonicClient, Url) {
  // An API key stands alone: the address carries no user name. The credentials come first, then
  // the fixed parameters v, c and f, then the caller's in the order given. A parameter with an
  // empty value is still written, as "query=".
  const Server key{"http://h:4040", Auth{Auth::ApiKey{"k y"}}};
  const std::pair<std::string, std::string> params[] = {{"query", ""}, {"q", "a b&c=é*-._~+/"}};
  EXPECT_EQ(*key.url("search3", params),
            "http://h:4040/rest/search3?apiKey=k+y&v=1.16.1&c=Kalvestra&f=json&query=&q=a+b%26c%3D%C3%A9*-._%7E%2B%2F");
  // Token sign-in sends the user name, the token and the salt as u, t and s. The path of the base
  // is kept in front of /rest.
  const Server token{"https://h/sub", Auth{Auth::Token{"mé", "t0", "s0"}}};
  EXPECT_EQ(*token.url("ping"), "https://h/sub/rest/ping?u=m%C3%A9&t=t0&s=s0&v=1.16.1&c=Kalvestra&f=json");
  const Server with_query{"http://h/x?a=1", Auth{Auth::ApiKey{"k"}}};
  EXPECT_EQ(*with_query.url("ping"), "http://h/x?a=1/rest/ping&apiKey=k&v=1.16.1&c=Kalvestra&f=json");
  // Without a scheme and a host there is no address to call, so an empty base and a bare path both
  // fail here, before any request.
  const Server empty{"", Auth{Auth::ApiKey{"k"}}};
  EXPECT_FALSE(empty.url("ping"));
  const Server relative{"/music", Auth{Auth::ApiKey{"k"}}};
  EXPECT_FALSE(relative.url("ping"));
  // Form encoding, not plain percent encoding: a space becomes "+", "~" is escaped, and "*", "-",
  // "." and "_" stay.
  EXPECT_EQ(platform::text::form_encode(" *-._~"), "+*-._%7E");
}

TEST(SubsonicClient, UnwrapResponse) {
  // Known codes have their own text, which replaces the server's message: code 40 ignores "x". An
  // unknown code such as 10 shows the server's message, or its number if that message is empty. A
  // code that is missing, a string, a fraction or too large counts as 0. The status must be
  // exactly "ok", so "OK" fails too. An answer without the envelope object is reported as no
  // Subsonic server.
  const std::pair<std::string_view, std::string_view> failures[] = {
      {R"({"subsonic-response":{"status":"failed","error":{"code":40,"message":"x"}}})",
       "identifiant ou mot de passe incorrect"},
      {R"({"subsonic-response":{"status":"failed","error":{"code":20}}})", "version du serveur incompatible"},
      {R"({"subsonic-response":{"status":"failed","error":{"code":30}}})", "version du serveur incompatible"},
      {R"({"subsonic-response":{"status":"failed","error":{"code":41}}})",
       "ce serveur refuse la connexion par mot de passe : utilisez une clé d'API"},
      {R"({"subsonic-response":{"status":"failed","error":{"code":42}}})", "méthode de connexion refusée par le serveur"},
      {R"({"subsonic-response":{"status":"failed","error":{"code":44}}})", "méthode de connexion refusée par le serveur"},
      {R"({"subsonic-response":{"status":"failed","error":{"code":50}}})", "accès refusé pour cet utilisateur"},
      {R"({"subsonic-response":{"status":"failed","error":{"code":70,"message":"m"}}})",
       "élément introuvable sur le serveur"},
      {R"({"subsonic-response":{"status":"failed","error":{"code":10,"message":"Missing parameter"}}})",
       "Missing parameter"},
      {R"({"subsonic-response":{"status":"failed","error":{"code":10,"message":""}}})", "erreur du serveur (10)"},
      {R"({"subsonic-response":{"status":"failed"}})", "erreur du serveur (0)"},
      {R"({"subsonic-response":{"status":"failed","error":{"code":"40"}}})", "erreur du serveur (0)"},
      {R"({"subsonic-response":{"status":"failed","error":{"code":4.5,"message":7}}})", "erreur du serveur (0)"},
      {R"({"subsonic-response":{"status":"failed","error":{"code":99999999999999999999}}})", "erreur du serveur (0)"},
      {R"({"subsonic-response":{"status":"OK"}})", "erreur du serveur (0)"},
      {R"({"subsonic-response":"ok"})", "ce n'est pas un serveur Subsonic"},
      {R"({"other":{}})", "ce n'est pas un serveur Subsonic"},
      {R"([1])", "ce n'est pas un serveur Subsonic"},
  };
  for (const auto& [text, failure] : failures) {
    const auto r = subsonic::client::unwrap_response(json(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), failure) << text;
  }
  const auto ok = subsonic::client::unwrap_response(json(R"({"subsonic-response":{"status":"ok","a":[1]}})"));
  ASSERT_TRUE(ok);
  // The envelope is removed and the inner object returned with its status. The exact text can be
  // compared because ordered_json keeps the order of the keys.
  EXPECT_EQ(ok->dump(), R"({"status":"ok","a":[1]})");
}

TEST(SubsonicClient, IsUnreachableAndIdOf) {
  // The decision is made on the error text itself, so rewording those messages changes the result.
  // A gateway error counts as unreachable; a refusal, a missing item or an oversized answer comes
  // from a server that did respond.
  EXPECT_TRUE(subsonic::client::is_unreachable("serveur : HTTP 502"));
  EXPECT_TRUE(subsonic::client::is_unreachable("serveur injoignable : Couldn't connect"));
  EXPECT_FALSE(subsonic::client::is_unreachable("identifiant ou mot de passe incorrect"));
  EXPECT_FALSE(subsonic::client::is_unreachable("élément introuvable sur le serveur"));
  EXPECT_FALSE(subsonic::client::is_unreachable("réponse du serveur trop grande"));
  // Servers send ids as numbers or as strings, and both end up as text. Spaces inside a string id
  // are kept, since the id must go back unchanged. An empty string or a boolean is no id.
  EXPECT_EQ(subsonic::client::id_of(json("42")), "42");
  EXPECT_EQ(subsonic::client::id_of(json("1.5")), "1.5");
  EXPECT_EQ(subsonic::client::id_of(json("\" a \"")), " a ");
  EXPECT_EQ(subsonic::client::id_of(json("\"\"")), std::nullopt);
  EXPECT_EQ(subsonic::client::id_of(json("true")), std::nullopt);
}

TEST(SubsonicClient, ParseInfoAndFolders) {
  using subsonic::client::ServerInfo;
  // Without a server version the protocol version is used instead; with both, as in the next case,
  // "0.53" wins over "1.16.1".
  EXPECT_EQ(subsonic::client::parse_info(json(R"({"status":"ok","version":"1.10.2"})")),
            (ServerInfo{{}, "1.10.2", false, {}, {}, {}}));
  EXPECT_EQ(subsonic::client::parse_info(
                json(R"({"version":"1.16.1","type":"navidrome","serverVersion":"0.53","openSubsonic":true})")),
            (ServerInfo{"navidrome", "0.53", true, {}, {}, {}}));
  // Empty strings count as missing, and the string "true" is not the boolean, so the flag stays
  // false.
  EXPECT_EQ(subsonic::client::parse_info(json(R"({"version":"1.16.1","type":"","serverVersion":"","openSubsonic":"true"})")),
            (ServerInfo{{}, "1.16.1", false, {}, {}, {}}));
  EXPECT_EQ(subsonic::client::parse_info(json("[]")), ServerInfo{});

  using F = subsonic::client::MusicFolder;
  // A folder is listed if it has a usable id. The name is trimmed, and a blank or missing one is
  // replaced by the id, which gives {"b", "b"} and {"c", "c"}. The entry without an id, the number
  // 7 and the entry with an empty id are left out without failing the others.
  EXPECT_EQ(subsonic::client::parse_folders(json(
                R"({"musicFolders":{"musicFolder":[{"id":1,"name":" Music "},{"id":"b","name":"  "},{"name":"x"},7,{"id":""},{"id":"c"}]}})")),
            (std::vector<F>{{"1", "Music"}, {"b", "b"}, {"c", "c"}}));
  // A single object in place of the list is not taken as a list of one.
  EXPECT_TRUE(subsonic::client::parse_folders(json(R"({"musicFolders":{"musicFolder":{"id":1,"name":"M"}}})")).empty());
  EXPECT_TRUE(subsonic::client::parse_folders(json(R"({"x":1})")).empty());
}

// Shorthand for the tests below. Those that use the result through -> rely on the entry being
// accepted.
std::optional<RemoteSong> song(std::string_view text) { return subsonic::catalog::parse_song(json(text)); }

TEST(SubsonicCatalog, ParseSong) {
  // Folders and videos are not songs. The flag must be the boolean true: the string "true" two
  // lines below does not exclude the entry.
  EXPECT_FALSE(song(R"({"id":"a","isDir":true})"));
  EXPECT_FALSE(song(R"({"id":"a","isVideo":true})"));
  EXPECT_TRUE(song(R"({"id":"a","isDir":"true"})"));
  EXPECT_FALSE(song(R"({"title":"t"})"));
  EXPECT_FALSE(song(R"({"id":""})"));
  EXPECT_FALSE(song(R"(["id"])"));
  EXPECT_EQ(song(R"({"id":17})")->id, "17");

  // Two or more names in the list replace the single artist text and are joined with "; ".
  EXPECT_EQ(song(R"({"id":"a","artist":"X","artists":[{"name":"B"},{"name":"C"}]})")->artist, "B; C");
  // With one name in the list the single text wins, as it may say more, here the guest. The next
  // case shows that a lone name is not used even when there is no such text.
  EXPECT_EQ(song(R"({"id":"a","artist":"B feat. D","artists":[{"name":"B"}]})")->artist, "B feat. D");
  EXPECT_EQ(song(R"({"id":"a","artists":[{"name":"B"}]})")->artist, std::nullopt);
  // The display text comes before both other sources and is trimmed.
  EXPECT_EQ(song(R"({"id":"a","displayArtist":" D ","artists":[{"name":"B"}]})")->artist, "D");
  // Blank and missing names are skipped before the names are counted and joined. The others are
  // joined untrimmed, hence the spaces around B.
  EXPECT_EQ(song(R"({"id":"a","artists":[{"name":"  "},{"name":" B "},{"x":1},{"name":"C"}]})")->artist, " B ; C");
  EXPECT_EQ(song(R"({"id":"a","albumArtists":[{"name":"P"},{"name":"Q"}]})")->album_artist, "P; Q");
  EXPECT_EQ(song(R"({"id":"a","displayAlbumArtist":"R","albumArtists":[{"name":"P"}]})")->album_artist, "R");

  // A song always gets a title: a blank one is replaced by the id.
  EXPECT_EQ(song(R"({"id":"a","title":"  "})")->title, "a");
  EXPECT_EQ(song(R"({"id":"a","title":" T "})")->title, "T");
  // The parent folder stands in for the album, unless the entry has an album id of its own, as in
  // the next case.
  EXPECT_EQ(song(R"({"id":"a","parent":"p"})")->album_id, "p");
  EXPECT_EQ(song(R"({"id":"a","albumId":"x","parent":"p"})")->album_id, "x");

  // Zero and negative numbers mean "unknown" and leave the field empty, and a number written as a
  // string is not converted.
  const auto zeros = song(R"({"id":"a","year":0,"track":0,"duration":-3,"bitRate":"320","discNumber":-1})");
  EXPECT_EQ(zeros->year, std::nullopt);
  EXPECT_EQ(zeros->track, std::nullopt);
  EXPECT_EQ(zeros->duration, std::nullopt);
  EXPECT_EQ(zeros->bit_rate, std::nullopt);
  EXPECT_EQ(zeros->disc, std::nullopt);
  // A fraction below one leaves nothing positive.
  const auto fractions = song(R"({"id":"a","year":0.109,"track":0.5,"size":0.9,"bitRate":0.2})");
  EXPECT_EQ(fractions->year, std::nullopt);
  EXPECT_EQ(fractions->track, std::nullopt);
  EXPECT_EQ(fractions->size, std::nullopt);
  EXPECT_EQ(fractions->bit_rate, std::nullopt);
  // Fractions are cut, so 2001.9 gives 2001 and 2.7 gives 2. Values too large for the field stop
  // at its maximum instead of wrapping around: 70000 becomes 65535 for the track, 1e12 becomes
  // 4294967295 for the bit rate, and 1e30 the largest 64-bit size. The duration keeps its
  // fraction.
  const auto big = song(R"({"id":"a","year":2001.9,"track":70000,"discNumber":2.7,"size":1e30,"bitRate":1e12,
                            "duration":12.5,"userRating":4,"suffix":" FLAC ","starred":"2024-01-01T00:00:00Z",
                            "coverArt":99,"path":" x/y.flac ","samplingRate":44100,"bitDepth":24,"channelCount":2})");
  EXPECT_EQ(big->year, 2001);
  EXPECT_EQ(big->track, 65535);
  EXPECT_EQ(big->disc, 2);
  EXPECT_EQ(big->size, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(big->bit_rate, 4294967295u);
  EXPECT_EQ(big->duration, 12.5);
  EXPECT_EQ(big->user_rating, 4.0);
  EXPECT_EQ(big->suffix, "flac");
  // The server sends the time at which the song was starred, so the presence of a value is what
  // counts; null and a missing key both mean not starred.
  EXPECT_TRUE(big->starred);
  EXPECT_EQ(big->cover_art, "99");
  EXPECT_EQ(big->server_path, "x/y.flac");
  EXPECT_EQ(big->sampling_rate, 44100u);
  EXPECT_EQ(big->bit_depth, 24u);
  EXPECT_EQ(big->channels, 2u);
  EXPECT_FALSE(song(R"({"id":"a","starred":null})")->starred);
  EXPECT_FALSE(song(R"({"id":"a"})")->starred);
}

TEST(SubsonicCatalog, SongsOf) {
  // Entries that parse_song() rejects, and the bare number, are dropped while the order of the
  // rest is kept.
  const auto list = json(R"([{"id":"1"},{"id":"2","isDir":true},5,{"id":"3","isVideo":true},{"id":"4"}])");
  const auto songs = subsonic::catalog::songs_of(&list);
  // Must stop the test on a wrong count, because the next lines index into the list.
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[0].id, "1");
  EXPECT_EQ(songs[1].id, "4");
  // A lone object is not a list and gives no songs. A null pointer, as for a key that is absent,
  // is accepted and gives none either.
  const auto single = json(R"({"id":"1"})");
  EXPECT_TRUE(subsonic::catalog::songs_of(&single).empty());
  EXPECT_TRUE(subsonic::catalog::songs_of(nullptr).empty());
}

}  // namespace
}  // namespace kal::core
