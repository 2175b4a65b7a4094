#pragma once
// A small W3C WebDriver client over libcurl (loopback only), and the
// WebKitWebDriver server it talks to.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/deadline.hpp"
#include "support/service.hpp"

namespace kal::test {

using Json = nlohmann::json;

// One HTTP exchange with the driver. Throws on a transport failure; a
// WebDriver error comes back as the JSON the driver sent.
struct HttpAnswer {
  long status = 0;
  Json body;
};
HttpAnswer http_json(const std::string& method, const std::string& url, const Json* body,
                     std::chrono::seconds timeout = event_deadline);

class WebDriverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WebDriverServer {
 public:
  // Starts WebKitWebDriver on a free loopback port with exactly `env`; the
  // browser it launches inherits that environment. Throws when /status does
  // not answer within the event deadline.
  WebDriverServer(const std::vector<std::string>& env, const std::filesystem::path& log);
  ~WebDriverServer();
  WebDriverServer(const WebDriverServer&) = delete;
  WebDriverServer& operator=(const WebDriverServer&) = delete;

  const std::string& base_url() const { return base_; }
  pid_t pid() const { return server_.pid(); }  // the browsers it starts are its children
  void stop();

 private:
  Service server_;
  std::string base_;
};

class WebDriverSession {
 public:
  // New session whose browser is `binary` started with `args`.
  WebDriverSession(const WebDriverServer& server, const std::string& binary,
                   const std::vector<std::string>& args);
  ~WebDriverSession();  // ends the session: the driver closes the browser
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  const Json& capabilities() const { return capabilities_; }

  // Runs `script` as a function body with `args`; its return value.
  Json execute(const std::string& script, const Json& args = Json::array());
  // Async form: the script calls arguments[arguments.length - 1](value).
  Json execute_async(const std::string& script, const Json& args = Json::array());
  std::string url();
  void refresh();
  std::string find_css(const std::string& selector);  // element id
  void click(const std::string& element);
  // A mouse drag: the left button pressed at `from`, moved through each of
  // `through` in 100 ms, released at the last one.
  void drag(std::pair<int, int> from, const std::vector<std::pair<int, int>>& through);
  // Keyboard input to the focused element, as one key source's sequence:
  // each step a keyDown or keyUp of a W3C key value ("a", " ", "\uE008" for
  // Shift, "\uE013" for ArrowUp).
  struct KeyStep {
    bool down = true;
    std::string value;
  };
  void key_actions(const std::vector<KeyStep>& steps);
  // Text typed into the focused element, one key pressed and released per character.
  void type_keys(const std::string& text);
  // The keys of `chord` pressed in order and released in reverse ({"\uE008", "m"} is Shift+M).
  void press_keys(const std::vector<std::string>& chord);
  // Releases every key and button the driver still holds down.
  void release_actions();
  void end();

  // Raw command: POST/GET/DELETE on /session/{id}/{path}; throws WebDriverError
  // on an error answer.
  Json command(const std::string& method, const std::string& path, const Json* body = nullptr);

 private:
  std::string base_;
  std::string id_;
  Json capabilities_;
};

}  // namespace kal::test
