/*
 * Reads a SOAP request in one pass of expat callbacks that share a Reader on the stack of
 * soap_arguments. on_start and on_end keep the depth and decide when an argument is open, on_text
 * collects its text, and on_end stores it. A broken limit or a declaration calls refuse, which
 * stops the parser and sets `failed`; soap_arguments then drops whatever was gathered.
 */
#include "core/dlna_server/content_directory/soap_reader.hpp"

#include <expat.h>

#include <charconv>
#include <memory>
#include <random>

namespace kal::core::dlna_server {
namespace {

constexpr int max_depth = 16;
constexpr std::size_t max_arguments = 64;
constexpr std::size_t max_argument_bytes = 64 * 1024;

// expat runs without namespace handling here, so names arrive with their prefix: "u:Browse" gives
// "Browse".
std::string_view local_name(const XML_Char* name) {
  std::string_view n(name);
  const auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Depth 1 Envelope, 2 Body, 3 the action, 4 its arguments.
struct Reader {
  XML_Parser parser = nullptr;
  int depth = 0;
  bool in_body = false;
  bool action_seen = false;  // the Body's first element has begun
  bool action_done = false;
  bool failed = false;
  std::string current_name;
  std::string current_text;
  bool in_argument = false;
  std::map<std::string, std::string, std::less<>> arguments;

  void refuse() {
    // Kept apart from the parser's status because expat may still deliver a callback after it is
    // stopped.
    failed = true;
    XML_StopParser(parser, XML_FALSE);
  }
};

void on_start(void* data, const XML_Char* name, const XML_Char**) {
  auto& r = *static_cast<Reader*>(data);
  // Counted before the test, so depth 16 passes and 17 is refused. The limit holds for the whole
  // body, even after the action has ended.
  if (++r.depth > max_depth) return r.refuse();
  if (r.action_done) return;
  // Decided anew for each child of the root, so the contents of a Header are not taken for an
  // action.
  if (r.depth == 2)
    r.in_body = local_name(name) == "Body";
  else if (r.depth == 3 && r.in_body)
    r.action_seen = true;
  else if (r.depth == 4 && r.in_body && r.action_seen) {
    r.in_argument = true;
    r.current_name = local_name(name);
    r.current_text.clear();
  }
}

void on_end(void* data, const XML_Char*) {
  auto& r = *static_cast<Reader*>(data);
  // The depth is still that of the closing element, since it is lowered last. An element nested in
  // an argument closes deeper and leaves the argument open, so its text joins the argument's.
  if (!r.action_done && r.depth == 4 && r.in_argument) {
    r.in_argument = false;
    if (r.arguments.size() >= max_arguments) return r.refuse();
    // try_emplace leaves an existing entry alone, which makes the first of a name win.
    r.arguments.try_emplace(r.current_name, trim(r.current_text));
  } else if (!r.action_done && r.depth == 3 && r.action_seen) {
    r.action_done = true;
  }
  --r.depth;
}

void on_text(void* data, const XML_Char* s, int len) {
  auto& r = *static_cast<Reader*>(data);
  if (!r.in_argument || r.action_done) return;
  // expat may deliver one text in several pieces, so the limit is on their sum, taken before
  // trimming.
  if (r.current_text.size() + static_cast<std::size_t>(len) > max_argument_bytes) return r.refuse();
  r.current_text.append(s, static_cast<std::size_t>(len));
}

// SOAP forbids a document type declaration: none is read, so no entity is
// ever declared, expanded or fetched.
void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<Reader*>(data)->refuse();
}

void on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
               const XML_Char*, const XML_Char*) {
  static_cast<Reader*>(data)->refuse();
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// One parser a thread, reset for each body so that its buffers are kept,
// with a hash salt drawn once for the thread.
XML_Parser thread_parser() {
  thread_local std::unique_ptr<XML_ParserStruct, ParserFree> parser;
  thread_local const unsigned long salt = [] {
    std::random_device random;
    return (static_cast<unsigned long>(random()) << 32) ^ random();
  }();
  // A reset also clears the handlers and user data, so the caller sets them each time. If it
  // fails, the parser is freed and a new one made; the result is null only when that fails too.
  if (parser && !XML_ParserReset(parser.get(), "UTF-8")) parser.reset();
  if (!parser) parser.reset(XML_ParserCreate("UTF-8"));
  if (parser) XML_SetHashSalt(parser.get(), salt);
  return parser.get();
}

}  // namespace

std::map<std::string, std::string, std::less<>> soap_arguments(std::string_view body) {
  Reader r;
  r.parser = thread_parser();
  // An empty map stands for a refused body and for an action without arguments alike.
  if (!r.parser) return {};
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, on_start, on_end);
  XML_SetCharacterDataHandler(r.parser, on_text);
  XML_SetStartDoctypeDeclHandler(r.parser, on_doctype);
  XML_SetEntityDeclHandler(r.parser, on_entity);
  XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // The body goes in whole and marked as final, so one that is cut short counts as an error.
  const auto status = XML_Parse(r.parser, body.data(), static_cast<int>(body.size()), XML_TRUE);
  if (status != XML_STATUS_OK || r.failed) return {};
  return std::move(r.arguments);
}

std::optional<std::uint32_t> parse_u32_argument(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Spaces, a minus and a second sign all stop here.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "4294967296" is out of range and "12x" has text left over; neither gives a value.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace kal::core::dlna_server
