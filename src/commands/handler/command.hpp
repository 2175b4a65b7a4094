#pragma once
// One command call as the bridge hands it over, and the command table the
// dispatcher matches it against. Free of JSON headers: rows are made in
// row.hpp, which the command families include.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace kal::state {
struct AppState;
}
namespace kal::platform::shell {
class App;
class Window;
}  // namespace kal::platform::shell

namespace kal::commands::handler {

// A raw byte body (not JSON): every JSON argument read of it fails.
struct Bytes {
  std::vector<std::uint8_t> data;
};
// JSON text of the arguments (normally an object), or raw bytes.
using Body = std::variant<std::string, Bytes>;

// Answers a call once, from any thread: the result's JSON text, or the error
// text the page receives.
using Reply = std::function<void(Result<std::string>)>;

struct CommandCall {
  std::string name;
  Body body;
  Reply reply;
  // Only the number of an array answer's elements is wanted (answer_count_only).
  bool count_only = false;
};

// While a handler runs for a call that wants only its answer's count (on the
// handler's thread): a long array answer may then be that number alone.
bool answer_count_only();

// The shell objects a handler may ask for. Pointers, not owned; they outlive
// every call. A null pointer makes the read of that object fail.
struct CommandContext {
  state::AppState* state = nullptr;
  platform::shell::App* app = nullptr;
  platform::shell::Window* window = nullptr;
};

// A handler result that is already JSON text (a long list written by
// platform::json::ArrayWriter); answered as is.
struct JsonText {
  std::string text;
};

enum class Mode { async, sync };

enum class ParamKind { required, optional, state, app, window };

// One parameter of a handler, in the handler's order. `key` is the JSON key of
// an argument, or "state", "app", "window" for a shell object.
struct Param {
  ParamKind kind;
  std::string_view key;
};

class Arguments;

// Reads the arguments, runs the handler and turns its result into the answer.
// May throw (a throwing handler); the dispatcher answers with the text.
using Invoke = Result<std::string> (*)(Arguments& args);

struct Command {
  std::string_view name;
  Mode mode;
  std::span<const Param> params;
  Invoke invoke;
  // A synchronous row whose work (image decoding, whole-file reads) would
  // hold up the bridge's thread: it runs on the blocking pool and answers
  // when done.
  bool on_pool = false;
};

// Rows gathered from the families; a name matches only byte for byte.
class CommandTable {
 public:
  explicit CommandTable(std::initializer_list<std::span<const Command>> families);

  // The row named exactly `name`, or null. Thread-safe (read only).
  const Command* find(std::string_view name) const;

  // Every row in the order of the families (duplicates included, so a test
  // can find them).
  std::span<const Command* const> rows() const { return rows_; }

 private:
  std::vector<const Command*> rows_;
  std::vector<const Command*> sorted_;
};

}  // namespace kal::commands::handler
