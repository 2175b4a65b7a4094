/*
 * Drives a browser through WebKitWebDriver by sending WebDriver commands as JSON over libcurl.
 * WebDriverServer starts the driver process, and WebDriverSession opens one session on it and
 * turns its methods into requests. These go through command(), which adds the session's path,
 * turns a status other than 200 into a WebDriverError and unwraps the "value" member of the
 * answer. The driver has to run as long as the session is used, including its end, which is a
 * request too.
 */
#include "support/webdriver.hpp"

#include <curl/curl.h>

#include <stdexcept>

namespace kal::test {
namespace {

// libcurl may call this several times for one answer, so it appends. Returning anything but the
// size it was given would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

// Sends one request and waits for the answer. Transport errors throw, while an HTTP error comes
// back in `status` for the caller to judge.
HttpAnswer http_json(const std::string& method, const std::string& url, const Json* body,
                     std::chrono::seconds timeout) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init");
  // libcurl does not copy POSTFIELDS, so this string has to live until the transfer is over.
  std::string sent = body ? body->dump() : std::string();
  std::string received;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Keeps proxy settings in the environment from catching requests to the loopback address.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  // `body` is sent with POST alone; with another method it is ignored.
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(sent.size()));
  }
  CURLcode rc = curl_easy_perform(curl);
  HttpAnswer answer;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Thrown after the cleanup above, so that a failed transfer leaks neither the handle nor the
  // header list.
  if (rc != CURLE_OK) throw std::runtime_error(std::string("http: ") + curl_easy_strerror(rc));
  // Parsing without exceptions: text that is not JSON gives a discarded value, for which
  // is_object() is false, and an empty answer gives null.
  answer.body = received.empty() ? Json() : Json::parse(received, nullptr, false);
  return answer;
}

WebDriverServer::WebDriverServer(const std::vector<std::string>& env, const std::filesystem::path& log) {
  // A port can be taken between the probe and the bind (the driver then exits):
  // try a few. A driver that runs but does not answer is not retried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = free_loopback_port();
    base_ = "http://127.0.0.1:" + std::to_string(port);
    server_ =
        Service({"/usr/bin/WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(port)}, env, log);
    const bool up = wait_until(
        [&] {
          // Ends the wait early when the driver has exited, so `up` says something only together
          // with the running() check below.
          if (!server_.running()) return true;
          try {
            return http_json("GET", base_ + "/status", nullptr, std::chrono::seconds(5)).status == 200;
          } catch (const std::exception&) {
            // Connections are refused until the driver listens; that means asking again, not
            // failing.
            return false;
          }
        },
        event_deadline, std::chrono::milliseconds(100));
    // Running and answering is success, running but silent leaves the loop, and an exited driver
    // goes on to the next attempt with a new port.
    if (server_.running()) {
      if (up) return;
      break;
    }
  }
  server_.stop();
  throw std::runtime_error("WebKitWebDriver did not start");
}

WebDriverServer::~WebDriverServer() {
  stop();
}

void WebDriverServer::stop() {
  server_.stop();
}

WebDriverSession::WebDriverSession(const WebDriverServer& server, const std::string& binary,
                                   const std::vector<std::string>& args)
    : base_(server.base_url()) {
  // An asynchronous script (a command through the bridge) may take as long as any other event.
  const auto script_ms = std::chrono::duration_cast<std::chrono::milliseconds>(event_deadline).count();
  const Json always = {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}},
                       {"timeouts", {{"script", script_ms}}}};
  Json caps = {{"capabilities", {{"alwaysMatch", always}}}};
  auto answer = http_json("POST", base_ + "/session", &caps, event_deadline);
  // The conditional yields a temporary copy, which the reference keeps alive. An answer without
  // "value" reads as null and ends in the error below.
  const Json& value = answer.body.is_object() ? answer.body["value"] : Json();
  if (answer.status != 200 || !value.is_object() || !value.contains("sessionId")) {
    throw WebDriverError("new session failed: " + answer.body.dump());
  }
  id_ = value["sessionId"].get<std::string>();
  capabilities_ = value["capabilities"];
}

// The DELETE in end() throws when the driver is already gone, and an exception leaving a
// destructor would end the program.
WebDriverSession::~WebDriverSession() {
  try {
    end();
  } catch (...) {
  }
}

// Clears the id before the request, so a failed end is not tried again by the destructor, a second
// call does nothing and later commands throw "no session".
void WebDriverSession::end() {
  if (id_.empty()) return;
  const std::string id = std::exchange(id_, std::string());
  http_json("DELETE", base_ + "/session/" + id, nullptr, event_deadline);
}

// `path` is relative to the session; an empty one addresses the session itself. The result is null
// when the answer is not a JSON object.
Json WebDriverSession::command(const std::string& method, const std::string& path, const Json* body) {
  if (id_.empty()) throw WebDriverError("no session");
  // Longer than the script timeout, so that the driver's own answer comes first.
  auto answer = http_json(method, base_ + "/session/" + id_ + (path.empty() ? "" : "/" + path), body,
                          2 * event_deadline);
  if (answer.status != 200) throw WebDriverError(path + ": " + answer.body.dump());
  return answer.body.is_object() ? answer.body["value"] : Json();
}

// `args` must be a JSON array; the script sees its items as `arguments`. The result is what the
// script returns.
Json WebDriverSession::execute(const std::string& script, const Json& args) {
  Json body = {{"script", script}, {"args", args}};
  return command("POST", "execute/sync", &body);
}

// The script gets a callback as its last argument and ends by calling it with the result, within
// the script timeout set when the session was opened.
Json WebDriverSession::execute_async(const std::string& script, const Json& args) {
  Json body = {{"script", script}, {"args", args}};
  return command("POST", "execute/async", &body);
}

std::string WebDriverSession::url() {
  return command("GET", "url").get<std::string>();
}

void WebDriverSession::refresh() {
  // WebDriver wants a JSON object as the body of a POST even when there are no parameters.
  Json empty = Json::object();
  command("POST", "refresh", &empty);
}

std::string WebDriverSession::find_css(const std::string& selector) {
  Json body = {{"using", "css selector"}, {"value", selector}};
  Json v = command("POST", "element", &body);
  // The element comes as an object with one member, whose value is the id that click() takes, so
  // the key need not be spelled out. When nothing matches, command() has already thrown.
  return v.begin().value().get<std::string>();
}

void WebDriverSession::click(const std::string& element) {
  Json empty = Json::object();
  command("POST", "element/" + element + "/click", &empty);
}

// Jumps to `from`, presses, moves to the points at 100 ms each and lets go at the last one. Two
// points make five steps and 200 ms of movement. Coordinates count from the viewport's corner, the
// default origin.
void WebDriverSession::drag(std::pair<int, int> from, const std::vector<std::pair<int, int>>& through) {
  Json steps = Json::array({{{"type", "pointerMove"}, {"x", from.first}, {"y", from.second}, {"duration", 0}},
                            {{"type", "pointerDown"}, {"button", 0}}});
  for (const auto& [x, y] : through)
    steps.push_back({{"type", "pointerMove"}, {"x", x}, {"y", y}, {"duration", 100}});
  steps.push_back({{"type", "pointerUp"}, {"button", 0}});
  Json actions = {{"actions", Json::array({{{"type", "pointer"},
                                            {"id", "mouse"},
                                            {"parameters", {{"pointerType", "mouse"}}},
                                            {"actions", std::move(steps)}}})}};
  command("POST", "actions", &actions);
}

// Plays the steps in order on one keyboard. A key without an "up" step stays down for later calls
// until release_actions().
void WebDriverSession::key_actions(const std::vector<KeyStep>& steps) {
  Json list = Json::array();
  for (const KeyStep& step : steps)
    list.push_back({{"type", step.down ? "keyDown" : "keyUp"}, {"value", step.value}});
  Json actions = {
      {"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", std::move(list)}}})}};
  command("POST", "actions", &actions);
}

// Takes one byte as one key, so `text` must be ASCII. "ab" becomes a down, a up, b down, b up.
void WebDriverSession::type_keys(const std::string& text) {
  std::vector<KeyStep> steps;
  for (char c : text) {
    steps.push_back({true, std::string(1, c)});
    steps.push_back({false, std::string(1, c)});
  }
  key_actions(steps);
}

void WebDriverSession::press_keys(const std::vector<std::string>& chord) {
  std::vector<KeyStep> steps;
  for (const std::string& key : chord) steps.push_back({true, key});
  // Released in reverse order, so the first key, such as a modifier, is held around the others:
  // for two keys first down, second down, second up, first up.
  for (auto key = chord.rbegin(); key != chord.rend(); ++key) steps.push_back({false, *key});
  key_actions(steps);
}

// Lets go of keys and buttons that earlier actions left pressed.
void WebDriverSession::release_actions() {
  command("DELETE", "actions");
}

}  // namespace kal::test
