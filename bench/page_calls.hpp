#pragma once
// The page side of a window benchmark and its caller: `window[name]` holds
// the answer of the call that ran last (null while it runs, {error} when it
// failed); `b` is that object, `run` starts a call, `frame` waits for the
// next frame and `until` for a test, bounded.
#include <chrono>
#include <stdexcept>
#include <string>

#include "support/window_harness.hpp"

namespace kal::bench {

inline std::string page_prelude(const std::string& name) {
  return "const b = (window." + name + R"js( = { answer: null });
const frame = () => new Promise((r) => requestAnimationFrame(r));
const run = (work) => {
  b.answer = null;
  work().then((v) => { b.answer = v ?? true; }, (e) => { b.answer = { error: String(e && e.stack ? e.stack : e) }; });
};
const a = window.__kvAutomation;
const until = async (test, what, limit = 600000) => {
  const start = performance.now();
  while (!test()) {
    if (performance.now() - start > limit) throw new Error('timed out waiting for ' + what);
    await frame();
  }
};
)js";
}

// Runs `script`, one of the page's calls, and waits for its answer (10
// minutes at most: a loaded software renderer takes a while).
inline kal::test::Json page_call(kal::test::WindowHarness& harness, const std::string& name,
                                 const std::string& script, const kal::test::Json& args = kal::test::Json::array()) {
  using namespace std::chrono_literals;
  harness.session().execute(script, args);
  if (!harness.wait_for_script("return window." + name + ".answer !== null", 600s))
    throw std::runtime_error("the page did not answer: " + script);
  kal::test::Json answer = harness.session().execute("return window." + name + ".answer");
  if (answer.is_object() && answer.contains("error")) throw std::runtime_error(answer["error"].get<std::string>());
  return answer;
}

}  // namespace kal::bench
