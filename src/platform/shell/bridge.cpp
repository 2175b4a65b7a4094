#include <algorithm>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "platform/shell/grants.hpp"
#include "platform/shell/shell_internal.hpp"
#include "platform/text/utf8.hpp"

namespace kal::platform::shell {
namespace {

constexpr const char* channel_name = "kalvestra";
constexpr const char* test_channel_name = "kalvestra-test";
// Automation only: {bytes, route} → a JSON array of about `bytes` bytes,
// answered through the reply ("reply") or the scheme ("scheme"), so the two
// ways of a large answer can be timed against each other.
constexpr std::string_view test_answer_command = "automation:answer";

// Injected at document start in the top frame. Defines the one internal
// global that the UI's bridge module wraps:
//   invoke(name, args[, answer]) → Promise of the result; rejects with the
//     error text. With answer 'count', an array result comes as its number
//     of elements instead (the rows never cross to the page).
//   listen(name, handler) → release function; handler gets {event, id, payload}
// and deliver(name, payload), which the shell calls to push an event.
//
// `name` is either a program command ("get_setting"), handed to the invoke
// handler, or a shell plug-in command "plugin:<plugin>|<command>"
// ("plugin:window|minimize"), which never reaches that handler: the shell
// checks the grant (grants.hpp) and runs the plug-in itself (plugins.hpp).
// The shell's own events ("shell:resized", "shell:moved", "shell:drag-…")
// arrive through listen like the program's events.
//
// Drag regions: a primary-button press on an element that carries
// `data-kv-drag-region` itself (not through a parent) starts a move of the
// window; the second press of a double click toggles maximised.
constexpr const char* bridge_script = R"JS((() => {
  'use strict';
  if (window.__KV_IPC__) return;
  const channel = window.webkit.messageHandlers.kalvestra;
  const listeners = new Map();
  let nextId = 1;
  const text = (e) => (e && typeof e === 'object' && 'message' in e) ? String(e.message) : String(e);
  // A large answer stays in the shell until fetched from our scheme by its token.
  const LARGE = '\u0001kv-answer:';
  // Its bytes come deflated, inflated here as they arrive.
  const large = (token) => fetch('/__kv_answer/' + encodeURIComponent(token), { cache: 'no-store' }).then(
    (r) => r.ok ? new Response(r.body.pipeThrough(new DecompressionStream('deflate-raw'))).json()
      : Promise.reject('answer ' + r.status),
    (e) => { throw text(e); });
  const ipc = {
    invoke(name, args, answer) {
      let body;
      try {
        body = JSON.stringify(args === undefined || args === null ? {} : args);
      } catch (e) {
        return Promise.reject(text(e));
      }
      const message = answer === 'count' ? [String(name), body, 'count'] : [String(name), body];
      return channel.postMessage(message).then(
        (answer) => answer.startsWith(LARGE) ? large(answer.slice(LARGE.length)) : JSON.parse(answer),
        (e) => { throw text(e); });
    },
    listen(event, handler) {
      const id = nextId++;
      let byId = listeners.get(event);
      if (!byId) listeners.set(event, byId = new Map());
      byId.set(id, handler);
      return () => {
        const m = listeners.get(event);
        if (!m) return;
        m.delete(id);
        if (m.size === 0) listeners.delete(event);
      };
    },
    deliver(event, payload) {
      const byId = listeners.get(event);
      if (!byId) return;
      for (const [id, handler] of Array.from(byId)) {
        try { handler({ event, id, payload }); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__KV_IPC__', { value: Object.freeze(ipc) });
  document.addEventListener('mousedown', (e) => {
    const t = e.target;
    if (e.button !== 0 || !(t instanceof Element) || !t.hasAttribute('data-kv-drag-region')) return;
    const call = e.detail === 1 ? 'plugin:window|start_dragging'
      : e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : null;
    if (call) ipc.invoke(call, {}).catch(() => {});
  });
})();)JS";

// Automation only: policy violations of the page, recorded from the start.
constexpr const char* violation_recorder = R"JS(window.__kvPolicyViolations = [];
document.addEventListener('securitypolicyviolation',
  (e) => window.__kvPolicyViolations.push(e.violatedDirective + ' ' + e.blockedURI));)JS";

constexpr const char* deliver_body =
    "const ipc = window.__KV_IPC__; if (ipc) ipc.deliver(name, JSON.parse(payload));";

// One piece of a raw deflate stream at the fastest level: a last piece ends
// the stream, any other ends on a byte boundary (a sync flush), so pieces
// compressed apart join into one stream, as pigz does.
std::string deflated_piece(std::string_view text, bool last) {
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_RAW, 1);
  const auto flags = last ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_FLUSH;
  std::string out(text.size() / 4 + 4096, '\0');
  std::size_t in = 0, used = 0;
  for (;;) {
    gsize read = 0, written = 0;
    GError* error = nullptr;
    const GConverterResult r =
        g_converter_convert(G_CONVERTER(compressor), text.data() + in, text.size() - in, out.data() + used,
                            out.size() - used, flags, &read, &written, &error);
    in += read;
    used += written;
    if (r == G_CONVERTER_FINISHED || r == G_CONVERTER_FLUSHED) break;
    if (r == G_CONVERTER_ERROR) {
      const bool room = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE);
      g_error_free(error);
      if (!room) break;  // not reached for a memory compressor
    }
    if (out.size() - used < 4096) out.resize(out.size() * 2);
  }
  g_object_unref(compressor);
  out.resize(used);
  return out;
}

// `text` as one raw deflate stream, its pieces of 2 MB or more compressed on
// up to eight threads: the page inflates it natively, and the scheme carries
// a tenth of the bytes.
std::string deflated(const std::string& text) {
  constexpr std::size_t min_piece = 2u << 20;
  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  const std::size_t count = std::clamp<std::size_t>(text.size() / min_piece, 1, threads);
  const std::size_t step = text.size() / count;
  std::vector<std::string> pieces(count);
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = i * step, to = i + 1 == count ? text.size() : from + step;
    workers.emplace_back([&, i, from, to] {
      pieces[i] = deflated_piece(std::string_view(text).substr(from, to - from), i + 1 == count);
    });
  }
  for (auto& w : workers) w.join();
  std::string out;
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  out.reserve(total);
  for (const auto& p : pieces) out += p;
  return out;
}

// One pending answer to the page. The GObject refs are touched on the main
// thread only; the answer may come from any thread.
class PendingReply {
 public:
  // `count`: an array answer is replied as its number of elements.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::shared_ptr<AnswerStore> answers,
               bool count = false)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        answers_(std::move(answers)),
        count_(count) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered_.exchange(true)) send(fail("no answer"));
  }

  // `large`: whether an answer past large_answer_bytes goes through the scheme.
  void answer(Result<std::string> result, bool large = true) {
    if (answered_.exchange(true)) return;
    send(std::move(result), large);
  }

 private:
  void send(Result<std::string> result, bool large = true) {
    if (result && count_)
      if (const auto n = json_array_length(*result)) result = std::to_string(*n);
    if (result && large && result->size() >= large_answer_bytes)
      result = std::string(large_answer_marker) + answers_->put(deflated(*result));
    post_to_main([reply = reply_, context = context_, result = std::move(result)] {
      if (result) {
        JSCValue* value = jsc_value_new_string(context, result->c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, result.error().c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::shared_ptr<AnswerStore> answers_;
  const bool count_;
  std::atomic<bool> answered_{false};
};

// The whole UTF-8 text of a JS string, NUL characters included (a C string
// would stop at the first one, and "get_setting\0x" would run get_setting).
std::string string_bytes(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data != nullptr ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

// [name, body] as two strings, and whether a third element asks for the
// answer's count; false for any other shape.
bool read_message(JSCValue* value, std::string& name, std::string& body, bool* count = nullptr) {
  if (!jsc_value_is_array(value)) return false;
  JSCValue* first = jsc_value_object_get_property_at_index(value, 0);
  JSCValue* second = jsc_value_object_get_property_at_index(value, 1);
  const bool ok = jsc_value_is_string(first) && jsc_value_is_string(second);
  if (ok) {
    name = string_bytes(first);
    body = string_bytes(second);
  }
  g_object_unref(first);
  g_object_unref(second);
  if (ok && count != nullptr) {
    JSCValue* third = jsc_value_object_get_property_at_index(value, 2);
    *count = jsc_value_is_string(third) && string_bytes(third) == "count";
    g_object_unref(third);
  }
  return ok;
}

// An array of strings of about 100 bytes with a few non-ASCII characters, as
// track rows have, about `bytes` long in all.
std::string test_answer(std::size_t bytes) {
  std::string out = "[";
  const std::string item = "\"Les \u00c9l\u00e9phants \u2014 " + std::string(80, 'x') + "\"";
  while (out.size() + item.size() + 2 <= bytes) {
    if (out.size() > 1) out += ',';
    out += item;
  }
  out += ']';
  return out;
}

void answer_for_test(const std::string& body, const std::shared_ptr<PendingReply>& pending) {
  const auto args = json::Json::parse(body, nullptr, false);
  if (!args.is_object() || !args.value("bytes", json::Json()).is_number_unsigned()) {
    pending->answer(fail("bad arguments"));
    return;
  }
  const auto bytes = std::min<std::size_t>(args["bytes"].get<std::size_t>(), 256u << 20);
  const bool scheme = args.value("route", std::string()) == "scheme";
  std::thread([pending, bytes, scheme] { pending->answer(test_answer(bytes), scheme); }).detach();
}

gboolean on_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  std::string name, body;
  bool count = false;
  if (!read_message(value, name, body, &count)) {
    webkit_script_message_reply_return_error_message(reply, "malformed command");
    return TRUE;
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), impl->answers, count);
  if (impl->options.automation && name == test_answer_command && impl->page_is_ours()) {
    answer_for_test(body, pending);
    return TRUE;
  }
  // Plug-in calls answer by the grant, which knows the page's origin.
  if (std::string_view(name).starts_with(plugin_prefix)) {
    handle_plugin_call(*impl, std::move(name), std::move(body),
                       [pending](Result<std::string> r) { pending->answer(std::move(r)); });
    return TRUE;
  }
  // The signal names no frame or origin: only our page, in the top frame
  // (frames are refused by the policy), reaches the channel.
  if (!impl->page_is_ours()) {
    pending->answer(fail("refused"));
    return TRUE;
  }
  if (!impl->invoke) {
    pending->answer(fail("Command " + platform::text::excerpt(name) + " not found"));
    return TRUE;
  }
  try {
    impl->invoke(
        std::move(name), std::move(body), [pending](Result<std::string> r) { pending->answer(std::move(r)); },
        count);
  } catch (const std::exception& e) {
    pending->answer(fail(e.what()));
  }
  return TRUE;
}

// Automation only: [name, payload] → emit from another thread, as the
// backend does.
gboolean on_test_emit(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                      gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  std::string name, payload;
  if (!impl->page_is_ours() || !read_message(value, name, payload) || !impl->app) {
    webkit_script_message_reply_return_error_message(reply, "refused");
    return TRUE;
  }
  App* app = impl->app;
  std::thread([app, name = std::move(name), payload = std::move(payload)] {
    app->emit(name, payload);
  }).detach();
  JSCValue* ok = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, ok);
  g_object_unref(ok);
  return TRUE;
}

}  // namespace

void install_bridge(App::Impl& impl) {
  WebKitUserContentManager* manager = impl.content_manager;
  g_signal_connect(manager, "script-message-with-reply-received::kalvestra", G_CALLBACK(on_command), &impl);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel_name, nullptr);
  if (impl.options.automation) {
    g_signal_connect(manager, "script-message-with-reply-received::kalvestra-test", G_CALLBACK(on_test_emit),
                     &impl);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, test_channel_name,
                                                                           nullptr);
  }
  if (impl.options.automation) {
    WebKitUserScript* recorder =
        webkit_user_script_new(violation_recorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, recorder);
    webkit_user_script_unref(recorder);
  }
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void deliver_event(App::Impl& impl, std::string name, std::string payload_json) {
  if (!impl.page_is_ours()) return;  // no page of ours: dropped
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) ||
      !g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr)) {
    log::warn("event {} dropped: not UTF-8", name);
    return;
  }
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(
      impl.view, deliver_body, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        if (error) {
          log::debug("event not delivered: {}", error->message);
          g_error_free(error);
        }
      },
      nullptr);
}

}  // namespace kal::platform::shell
