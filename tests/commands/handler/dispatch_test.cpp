/*
 * Drives the dispatcher with a small table of fake commands and checks the answer text, the thread
 * it comes on and whether the handler ran. The fake handlers bump a shared counter, so a test
 * reads the counter before a call and compares it afterwards to tell a rejected call from one that
 * reached its handler. A helper sends a call through handle(), waits for the reply and hands back
 * what it saw. Two tests call dispatch() directly instead, to see its return value and what it
 * does with a call it does not take.
 */
#include "commands/handler/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/handler/row.hpp"
#include "platform/json/record.hpp"

namespace handler = kal::commands::handler;
namespace json = kal::platform::json;
using handler::Arg;
using handler::CallingWindow;
using handler::Opt;
using handler::State;
using json::Json;
using namespace std::chrono_literals;

namespace {

// Stand-ins for the shell objects: handlers only compare their addresses.
alignas(64) unsigned char state_storage[64];
alignas(64) unsigned char app_storage[64];
alignas(64) unsigned char window_storage[64];
// These pointers name raw storage in which no object of the target type exists. A fake handler may
// take the address of what it receives but must not read through it.
auto* const the_state = reinterpret_cast<kal::state::AppState*>(state_storage);
auto* const the_app = reinterpret_cast<kal::platform::shell::App*>(app_storage);
auto* const the_window = reinterpret_cast<kal::platform::shell::Window*>(window_storage);

// Atomic because async rows run their handlers on a thread other than the caller's, while the test
// reads the counter on its own.
std::atomic<int> runs{0};
// Stays -1 until set_gapless first runs, then holds 0 or 1, so a rejected call can be shown to
// have left it alone.
std::atomic<int> gapless{-1};

void mute() { ++runs; }

void set_gapless(bool enabled) {
  ++runs;
  gapless = enabled ? 1 : 0;
}

// Echoes its arguments: sameState proves that the context's own state arrived by reference, and
// sourceId comes back as null both when the key is absent and when it is null.
Json get_recent_files(kal::state::AppState& state, std::uint32_t profil_id, std::optional<std::uint32_t> source_id) {
  ++runs;
  return {{"sameState", &state == the_state}, {"profilId", profil_id}, {"sourceId", source_id}};
}

// A float on purpose: 215.4f widened to double is about 215.39999, yet the expected answer is
// 215.4, so the writer has to print the shortest text for the float itself.
float get_progress() {
  ++runs;
  return 215.4f;
}

std::vector<std::string> take_launch_commands() {
  ++runs;
  return {};
}

// Checks the window before the sizes, so a wrong window cannot hide behind a size error. The
// success value is void, which is answered as null.
kal::Result<void> set_compact_window_size(kal::platform::shell::Window& window, std::uint32_t width,
                                          std::uint32_t height) {
  ++runs;
  if (&window != the_window) return kal::fail("wrong window");
  if (width == 0 || height == 0) return kal::fail("taille invalide");
  return {};
}

// JsonText goes into the answer as it stands; a plain std::string with the same content would come
// back quoted and escaped.
handler::JsonText get_all_settings(kal::state::AppState&) {
  ++runs;
  return {R"({"theme":"dark"})"};
}

float set_volume(float volume) {
  ++runs;
  return volume;
}

// A Result error becomes the call's error text unchanged, without the "invalid args" wording that
// argument failures get.
kal::Result<std::int64_t> remove_library(std::int64_t library_id) {
  ++runs;
  if (library_id != 1) return kal::fail("Bibliothèque introuvable");
  return library_id;
}

// Throws from an async row; check_pattern does the same from a sync row. In both modes the
// exception's text must become the error answer and not escape the dispatcher.
int dlna_start(kal::state::AppState&) {
  ++runs;
  throw std::runtime_error("port déjà utilisé");
}

bool check_pattern(std::string) {
  ++runs;
  throw std::runtime_error("motif cassé");
}

// These bytes are not valid UTF-8, so the handler succeeds but writing its result as JSON fails.
// The matching case therefore expects an error together with a handler that ran.
std::string get_lyrics(kal::state::AppState&, std::string) {
  ++runs;
  return "\xff\xfe";
}

std::optional<std::string> get_setting(std::optional<std::string> key) {
  ++runs;
  return key;
}

struct LibraryPayload {
  std::string name;
  std::optional<std::string> root_dir;
};

// The order of the field calls matters: a payload sent as an array is read by position, so
// ["Jazz","/m"] fills name and then root_dir. The label passed to the reader appears in the length
// error text.
kal::Result<LibraryPayload> read_json(const Json& value, std::type_identity<LibraryPayload>) {
  LibraryPayload p;
  json::RecordReader r(value, "struct LibraryPayload");
  r.field("name", p.name).field("root_dir", p.root_dir);
  return r.finish(std::move(p));
}

// Joins both fields with a bar and writes "-" for an absent root_dir, so one string shows how each
// was read: "Jazz|/m" or "Jazz|-".
std::string create_library(kal::state::AppState&, LibraryPayload payload) {
  ++runs;
  return payload.name + "|" + payload.root_dir.value_or("-");
}

bool set_compact_mode(kal::platform::shell::App& app, bool active) {
  ++runs;
  return active && &app == the_app;
}

// The descriptors after each handler follow the order of its C++ parameters and carry the key as
// the page spells it: "profilId" feeds profil_id. Both modes are present, with and without shell
// objects, so the case list can cross them.
constexpr handler::Command test_rows[] = {
    handler::async<&mute>("mute"),
    handler::sync<&set_gapless, Arg<"enabled", bool>>("set_gapless"),
    handler::async<&get_recent_files, State, Arg<"profilId", std::uint32_t>, Opt<"sourceId", std::uint32_t>>(
        "get_recent_files"),
    handler::async<&get_progress>("get_progress"),
    handler::sync<&take_launch_commands>("take_launch_commands"),
    handler::sync<&set_compact_window_size, CallingWindow, Arg<"width", std::uint32_t>,
                  Arg<"height", std::uint32_t>>("set_compact_window_size"),
    handler::async<&get_all_settings, State>("get_all_settings"),
    handler::async<&set_volume, Arg<"volume", float>>("set_volume"),
    handler::async<&remove_library, Arg<"libraryId", std::int64_t>>("remove_library"),
    handler::async<&dlna_start, State>("dlna_start"),
    handler::sync<&check_pattern, Arg<"pattern", std::string>>("check_pattern"),
    handler::async<&get_lyrics, State, Arg<"path", std::string>>("get_lyrics"),
    handler::async<&get_setting, Opt<"key", std::string>>("get_setting"),
    handler::async<&create_library, State, Arg<"payload", LibraryPayload>>("create_library"),
    handler::sync<&set_compact_mode, handler::AppHandle, Arg<"active", bool>>("set_compact_mode"),
};

const handler::CommandTable& test_table() {
  static const handler::CommandTable table{test_rows};
  return table;
}

// One context with all three shell objects and one with none. A row that needs an object fails
// under the empty one before its handler runs.
const handler::CommandContext full{the_state, the_app, the_window};
const handler::CommandContext bare{};

// Shared between the waiting test and the reply. The counter is kept apart from the promise
// because a promise can be set once, while the test wants to notice a second answer.
struct Answer {
  std::promise<kal::Result<std::string>> result;
  std::atomic<int> count{0};
  std::thread::id thread;
};

// Calls through handle() and waits (bounded) for the one answer.
struct Outcome {
  // Tells a sync row, which must have replied by the time handle() returns, from one that may
  // still be running.
  bool answered_before_return = false;
  bool answered_on_caller = false;
  int answers = 0;
  // Empty when no answer came within the wait. Otherwise it holds a Result, so two dereferences
  // are needed to reach the text.
  std::optional<kal::Result<std::string>> result;
};

// Sends one call and gathers how it was answered. The reply owns the shared Answer through its
// capture, so an answer that arrives after the wait has run out still finds it alive.
Outcome call(const handler::CommandContext& context, std::string name, handler::Body body) {
  auto answer = std::make_shared<Answer>();
  handler::Reply reply = [answer](kal::Result<std::string> r) {
    // Stored before the promise is set: fulfilling the promise is what makes this write visible to
    // the thread that waits on the future.
    answer->thread = std::this_thread::get_id();
    // The first reply fulfils the promise and later ones are just counted; setting the promise
    // again would throw inside the dispatcher's thread.
    if (answer->count++ == 0) answer->result.set_value(std::move(r));
  };
  auto future = answer->result.get_future();
  handler::handle(test_table(), context, {std::move(name), std::move(body), std::move(reply)});
  Outcome out;
  // Read before the wait. After it, an async row would look the same as a sync one.
  out.answered_before_return = answer->count > 0;
  if (future.wait_for(60s) == std::future_status::ready) out.result = future.get();
  out.answered_on_caller = answer->thread == std::this_thread::get_id();
  out.answers = answer->count;
  return out;
}

handler::Body bytes(std::vector<std::uint8_t> data) { return handler::Bytes{std::move(data)}; }

}  // namespace

TEST(Dispatch, EveryEdgeOfTheCallAnswersAsDefined) {
  // The answer field holds the JSON text when ok is true and the error text otherwise. The runs
  // field is separate because a handler can run and still fail, as remove_library does for id 2.
  struct Case {
    const char* name;
    handler::Body body;
    bool ok;
    std::string answer;
    bool runs;
    // Cases that leave this out get every shell object; the ones that expect a missing state or
    // window name the empty context.
    const handler::CommandContext* context = &full;
  };
  // A body that is not an object, such as [true], 7 or an empty string, counts as having no keys:
  // a required key is reported missing and an optional one reads as null. A body cut short is a
  // parse error instead: {"enabled":tru is 14 characters long, so the error points at column 15,
  // just past its end.
  const Case cases[] = {
      // Names match byte for byte.
      {"mute", "{}", true, "null", true},
      {"Mute", "{}", false, "Command Mute not found", false},
      {" mute", "{}", false, "Command  mute not found", false},
      {"mute ", "{}", false, "Command mute  not found", false},
      {"mut", "{}", false, "Command mut not found", false},
      {"play_files", "{}", false, "Command play_files not found", false},
      {"", "{}", false, "Command  not found", false},
      // Required arguments.
      {"set_gapless", "{}", false,
       "invalid args `enabled` for command `set_gapless`: command set_gapless missing required key enabled",
       false},
      {"set_gapless", R"({"enabled":"yes"})", false,
       R"(invalid args `enabled` for command `set_gapless`: invalid type: string "yes", expected a boolean)",
       false},
      {"set_gapless", R"({"enabled":null})", false,
       "invalid args `enabled` for command `set_gapless`: invalid type: null, expected a boolean", false},
      {"set_gapless", R"({"Enabled":true})", false,
       "invalid args `enabled` for command `set_gapless`: command set_gapless missing required key enabled",
       false},
      {"set_gapless", "[true]", false,
       "invalid args `enabled` for command `set_gapless`: command set_gapless missing required key enabled",
       false},
      {"set_gapless", "", false,
       "invalid args `enabled` for command `set_gapless`: command set_gapless missing required key enabled",
       false},
      {"set_gapless", R"({"enabled":true,"enabled":false})", false,
       "invalid args `enabled` for command `set_gapless`: duplicate field `enabled`", false},
      {"set_gapless", R"({"enabled":tru)", false,
       "invalid args `enabled` for command `set_gapless`: parse error at line 1, column 15: syntax error "
       "while "
       "parsing value - invalid literal; last read: '\"enabled\":tru'",
       false},
      {"set_gapless", R"({"enabled":true,"foo":2})", true, "null", true},
      // Optional arguments: absent, null and present; extra members ignored.
      {"get_recent_files", R"({"profilId":1})", true, R"({"sameState":true,"profilId":1,"sourceId":null})",
       true},
      {"get_recent_files", R"({"profilId":1,"sourceId":null})", true,
       R"({"sameState":true,"profilId":1,"sourceId":null})", true},
      {"get_recent_files", R"({"libraryId":1,"foo":2,"profilId":2,"sourceId":7})", true,
       R"({"sameState":true,"profilId":2,"sourceId":7})", true},
      {"get_recent_files", R"({"profilId":1,"sourceId":"7"})", false,
       R"(invalid args `sourceId` for command `get_recent_files`: invalid type: string "7", expected u32)",
       false},
      {"get_recent_files", R"({"profilId":-1})", false,
       "invalid args `profilId` for command `get_recent_files`: invalid value: integer `-1`, expected u32",
       false},
      {"get_recent_files", R"({"profilId":1.5})", false,
       "invalid args `profilId` for command `get_recent_files`: invalid type: floating point `1.5`, expected "
       "u32",
       false},
      // An async command with a missing argument: answered from its task.
      {"get_recent_files", "{}", false,
       "invalid args `profilId` for command `get_recent_files`: command get_recent_files missing required "
       "key "
       "profilId",
       false},
      {"get_setting", "{}", true, "null", true},
      {"get_setting", "7", true, "null", true},
      {"get_setting", R"({"key":"theme"})", true, R"("theme")", true},
      // Parameterless commands run whatever the body holds.
      {"get_progress", "{}", true, "215.4", true},
      {"get_progress", "[1,2]", true, "215.4", true},
      {"get_progress", "not json at all", true, "215.4", true},
      {"get_progress", bytes({0, 1, 2}), true, "215.4", true},
      {"take_launch_commands", "42", true, "[]", true},
      {"take_launch_commands", "", true, "[]", true},
      // Raw bytes fail on the first JSON argument, required or optional.
      {"set_gapless", bytes({1}), false,
       "invalid args `enabled` for command `set_gapless`: command set_gapless expected a value for key "
       "enabled but "
       "the IPC call used a bytes payload",
       false},
      {"get_setting", bytes({}), false,
       "invalid args `key` for command `get_setting`: command get_setting expected a value for key key but "
       "the IPC "
       "call used a bytes payload",
       false},
      {"get_all_settings", bytes({7, 7}), true, R"({"theme":"dark"})", true},
      // Shell objects.
      {"get_all_settings", "{}", false, "state not managed for field `state` on command `get_all_settings`",
       false, &bare},
      {"set_compact_window_size", R"({"width":400,"height":300})", true, "null", true},
      {"set_compact_window_size", R"({"width":0,"height":300})", false, "taille invalide", true},
      {"set_compact_window_size", R"({"width":400,"height":300})", false,
       "invalid args `window` for command `set_compact_window_size`: the calling webview has no window of "
       "its own",
       false, &bare},
      {"set_compact_window_size", R"({"width":400})", false,
       "invalid args `height` for command `set_compact_window_size`: command set_compact_window_size missing "
       "required key height",
       false},
      {"set_compact_mode", R"({"active":true})", true, "true", true},
      // Reads stop at the first failure, in parameter order.
      {"get_recent_files", "{}", false, "state not managed for field `state` on command `get_recent_files`",
       false, &bare},
      // A float parameter takes a JSON integer.
      {"set_volume", R"({"volume":3})", true, "3.0", true},
      {"set_volume", R"({"volume":0.7})", true, "0.7", true},
      // Results and failures of the handler.
      {"remove_library", R"({"libraryId":1})", true, "1", true},
      {"remove_library", R"({"libraryId":2})", false, "Bibliothèque introuvable", true},
      {"dlna_start", "{}", false, "port déjà utilisé", true},
      {"check_pattern", R"({"pattern":"%a"})", false, "motif cassé", true},
      {"get_lyrics", R"({"path":"/x.flac"})", false, "invalid UTF-8 byte at index 0: 0xFF", true},
      // Payload records.
      {"create_library", R"({"payload":{"name":"Jazz","root_dir":"/m","rootDir":"/n"}})", true,
       R"("Jazz|/m")", true},
      {"create_library", R"({"payload":{"name":"Jazz"}})", true, R"("Jazz|-")", true},
      {"create_library", R"({"payload":{"root_dir":"/m"}})", false,
       "invalid args `payload` for command `create_library`: missing field `name`", false},
      {"create_library", R"({"payload":{"name":"A","name":"B"}})", false,
       "invalid args `payload` for command `create_library`: duplicate field `name`", false},
      {"create_library", R"({"payload":[]})", false,
       "invalid args `payload` for command `create_library`: invalid length 0, expected struct "
       "LibraryPayload with 2 "
       "elements",
       false},
      {"create_library", R"({"payload":["Jazz","/m"]})", true, R"("Jazz|/m")", true},
      {"create_library", R"({"payload":["Jazz",null,3]})", false,
       "invalid args `payload` for command `create_library`: invalid length 3, expected fewer elements in "
       "array",
       false},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.name) + " " +
                              (std::holds_alternative<std::string>(c.body) ? std::get<std::string>(c.body) : "<bytes>");
    // Compared as a difference, since the counter runs on across cases and tests; the cases go one
    // at a time, so the step must be exactly 0 or 1.
    const int before = runs;
    const int gapless_before = gapless;
    Outcome out = call(*c.context, c.name, c.body);
    // Stops the test here because the lines below dereference the result.
    ASSERT_TRUE(out.result.has_value()) << label << ": no answer";
    EXPECT_EQ(out.answers, 1) << label;
    EXPECT_EQ(out.result->has_value(), c.ok) << label;
    EXPECT_EQ(out.result->has_value() ? **out.result : out.result->error(), c.answer) << label;
    EXPECT_EQ(runs - before, c.runs ? 1 : 0) << label;
    // Guards against a handler that is called with a default value when its argument could not be
    // read.
    if (std::string_view(c.name) == "set_gapless" && !c.ok) {
      EXPECT_EQ(gapless, gapless_before) << label;
    }
    const handler::Command* row = test_table().find(c.name);
    // Unknown names have no row and so no mode, and skip both thread checks. For a sync row even
    // an argument error must be answered on the caller's thread before handle() returns.
    if (row != nullptr && row->mode == handler::Mode::sync) {
      EXPECT_TRUE(out.answered_before_return) << label;
      EXPECT_TRUE(out.answered_on_caller) << label;
    }
    // An async row replies from another thread in failing cases too, for instance when a required
    // key is missing.
    if (row != nullptr && row->mode == handler::Mode::async) {
      EXPECT_FALSE(out.answered_on_caller) << label;
    }
  }
}

TEST(Dispatch, NamesHoldingNulOrTooLongAreNotFoundAndQuotedInPart) {
  using namespace std::string_literals;
  // The name is a std::string here, not a const char* as in the test above, because a C string
  // would end at the NUL.
  struct Case {
    std::string name;
    std::string answer;
  };
  // A NUL is shown as the visible symbol U+2400, and a name of 300 letters is quoted as its first
  // 200 followed by an ellipsis. "mute" followed by a NUL must not match the mute row.
  const Case cases[] = {
      {"mute\0x"s, "Command mute\u2400x not found"},
      {"mute\0"s, "Command mute\u2400 not found"},
      {std::string(300, 'm'), "Command " + std::string(200, 'm') + "\u2026 not found"},
  };
  for (const auto& c : cases) {
    const int before = runs;
    Outcome out = call(full, c.name, std::string("{}"));
    ASSERT_TRUE(out.result.has_value());
    ASSERT_FALSE(out.result->has_value());
    EXPECT_EQ(out.result->error(), c.answer);
    EXPECT_EQ(runs, before) << "nothing runs";
  }
}

TEST(Dispatch, AnUnknownNameLeavesTheCallToTheBridge) {
  bool answered = false;
  handler::CommandCall c{"Mute", std::string("{}"), [&](kal::Result<std::string>) { answered = true; }};
  // The call is passed as an rvalue, yet on an unknown name dispatch() must return false without
  // moving anything out of it. The checks on c afterwards rely on exactly that: the caller still
  // has to answer with this reply.
  EXPECT_FALSE(handler::dispatch(test_table(), full, std::move(c)));
  EXPECT_FALSE(answered);
  EXPECT_EQ(c.name, "Mute");
  ASSERT_TRUE(c.reply);
  EXPECT_EQ(handler::not_found_text(c.name), "Command Mute not found");
}

TEST(Dispatch, AsyncRowsReturnAtOnceAndAnswerInTheOrderTheyFinish) {
  // The first call waits until the second has answered.
  static std::promise<void> second_answered;
  // Static, like the promise, because the handler below is a template argument and so cannot
  // capture locals. A shared future lets the handler wait on it through a const copy or reference
  // without consuming it.
  static std::shared_future<void> release = second_answered.get_future().share();
  static constexpr auto wait_then_echo = [](std::string query) -> std::string {
    // The bound keeps a dispatcher that runs rows one after another from hanging for good: the
    // first call then gives up waiting and the order check fails.
    if (query == "first") release.wait_for(60s);
    return query;
  };
  static constexpr handler::Command rows[] = {handler::async<wait_then_echo, Arg<"query", std::string>>("search")};
  const handler::CommandTable table{rows};

  std::mutex m;
  std::vector<std::string> order;
  std::promise<void> both;
  // Replies may come from two threads at once, so the lock covers both the list and the size
  // checks. Sizes 1 and 2 are each reached once, so neither promise is set twice.
  auto reply = [&](kal::Result<std::string> r) {
    std::lock_guard lock(m);
    order.push_back(r.value_or("error"));
    if (order.size() == 1) second_answered.set_value();
    if (order.size() == 2) both.set_value();
  };
  // Must return while its handler is still blocked; otherwise the second call, which releases it,
  // could not be sent in time.
  EXPECT_TRUE(handler::dispatch(table, full, {"search", std::string(R"({"query":"first"})"), reply}));
  EXPECT_TRUE(handler::dispatch(table, full, {"search", std::string(R"({"query":"second"})"), reply}));
  ASSERT_EQ(both.get_future().wait_for(60s), std::future_status::ready);
  // The entries are JSON texts, hence the quotes inside the expected strings.
  EXPECT_EQ(order, (std::vector<std::string>{R"("second")", R"("first")"}));
}

TEST(Dispatch, RowsDescribeTheirParameters) {
  const handler::Command* row = test_table().find("get_recent_files");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->mode, handler::Mode::async);
  // Shell objects count as parameters: the state comes first, followed by the two JSON keys.
  ASSERT_EQ(row->params.size(), 3u);
  EXPECT_EQ(row->params[0].kind, handler::ParamKind::state);
  EXPECT_EQ(row->params[1].kind, handler::ParamKind::required);
  EXPECT_EQ(row->params[1].key, "profilId");
  EXPECT_EQ(row->params[2].kind, handler::ParamKind::optional);
  EXPECT_EQ(row->params[2].key, "sourceId");
  EXPECT_EQ(test_table().find("mute")->params.size(), 0u);
  EXPECT_EQ(test_table().rows().size(), std::size(test_rows));
}
