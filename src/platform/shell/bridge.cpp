#include <thread>

#include "platform/log/log.hpp"
#include "platform/shell/grants.hpp"
#include "platform/shell/shell_internal.hpp"
#include "platform/text/utf8.hpp"

namespace kal::platform::shell {
namespace {

constexpr const char* channel_name = "kalvestra";
constexpr const char* test_channel_name = "kalvestra-test";

// Injected at document start in the top frame. Defines the one internal
// global that the UI's bridge module wraps:
//   invoke(name, args) → Promise of the result; rejects with the error text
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
  const large = (token) => fetch('/__kv_answer/' + encodeURIComponent(token), { cache: 'no-store' }).then(
    (r) => r.ok ? r.json() : Promise.reject('answer ' + r.status),
    (e) => { throw text(e); });
  const ipc = {
    invoke(name, args) {
      let body;
      try {
        body = JSON.stringify(args === undefined || args === null ? {} : args);
      } catch (e) {
        return Promise.reject(text(e));
      }
      return channel.postMessage([String(name), body]).then(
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

// One pending answer to the page. The GObject refs are touched on the main
// thread only; the answer may come from any thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::shared_ptr<AnswerStore> answers)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        answers_(std::move(answers)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered_.exchange(true)) send(fail("no answer"));
  }

  void answer(Result<std::string> result) {
    if (answered_.exchange(true)) return;
    send(std::move(result));
  }

 private:
  void send(Result<std::string> result) {
    if (result && result->size() >= large_answer_bytes)
      result = std::string(large_answer_marker) + answers_->put(std::move(*result));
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

// [name, body] as two strings; false for any other shape.
bool read_message(JSCValue* value, std::string& name, std::string& body) {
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
  return ok;
}

gboolean on_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  std::string name, body;
  if (!read_message(value, name, body)) {
    webkit_script_message_reply_return_error_message(reply, "malformed command");
    return TRUE;
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), impl->answers);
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
    impl->invoke(std::move(name), std::move(body),
                 [pending](Result<std::string> r) { pending->answer(std::move(r)); });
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
