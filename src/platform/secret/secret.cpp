/*
 * Stores, finds and deletes secrets through libsecret, each item keyed by a kind and a reference.
 * An operation that reaches the bus builds its own Session, which connects, opens the service
 * proxy if needed and runs every step under one shared time limit. A step blocks until its result
 * is there; the matching finish call turns that into a value or a GError, and Session::why words
 * the failure. Items found locked are reported, not unlocked.
 */
#include "platform/secret/secret.hpp"

// The D-Bus path functions (the default collection's alias) are marked unstable.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <fmt/format.h>

#include <memory>

#include "platform/dbus/session_bus.hpp"
#include "platform/paths/paths.hpp"
#include "platform/secret/bounded_call.hpp"

namespace kal::platform::secret {
namespace {

constexpr const char* service_name = "org.freedesktop.secrets";
constexpr const char* service_path = "/org/freedesktop/secrets";
constexpr const char* service_interface = "org.freedesktop.Secret.Service";

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// Built once and shared by searches and stores. The zeroed entry after the two attributes ends the
// list. With SECRET_SCHEMA_NONE libsecret also matches on the schema name, which is what keeps a
// search without attributes to this program's items.
const SecretSchema* schema() {
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = paths::app_id;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"reference", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

// Attribute values must be UTF-8 without NUL (D-Bus strings).
bool valid_text(std::string_view text) {
  // Checked by length, since a view need not end in NUL. A NUL inside the text fails too;
  // g_strndup in Attributes would otherwise cut the value there and address another item.
  return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

class Attributes {
 public:
  // The table frees its keys and values with g_free, so even the literal keys are inserted as
  // copies. Left empty, it matches every item of the schema.
  Attributes() : table_(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {}
  Attributes(std::string_view kind, std::string_view reference) : Attributes() {
    g_hash_table_insert(table_, g_strdup("kind"), g_strndup(kind.data(), kind.size()));
    g_hash_table_insert(table_, g_strdup("reference"), g_strndup(reference.data(), reference.size()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

// One bounded call: the session bus and, when asked, the Secret Service's
// proxy on it. libsecret's proxy takes only the bus by type, so this is the
// process's shared session connection (GIO's, dropped with its last
// reference), never one GIO has to autolaunch a bus for.
class Session {
 public:
  // The limit starts here and covers all steps together: a slow connection leaves less time for
  // the operation itself. The session must stay on the thread that made it, as its context is that
  // thread's default.
  Session() : call_(call_limit) {}
  // The proxy goes before the connection it uses, and both before call_, whose destructor runs
  // what these releases leave queued on the context.
  ~Session() {
    service_.reset();
    connection_.reset();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Result<void> connect();
  Result<void> open_service();

  BoundedCall& call() { return call_; }
  GDBusConnection* connection() const { return connection_.get(); }
  SecretService* service() const { return service_.get(); }

  // Why a step failed, for the error text. Clears `error`.
  std::string why(GError*& error) const;

 private:
  BoundedCall call_;  // first: its context outlives what ran on it
  Ref<GDBusConnection> connection_;
  Ref<SecretService> service_;
};

// A time-out comes first, whatever error the cancelled step reported. Then the missing service and
// the locked item get a wording of their own, with the original message copied in before the error
// is freed. On every path `error` ends up null, so callers have nothing to free.
std::string Session::why(GError*& error) const {
  if (!call_.timed_out() && error) {
    std::string text;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
      text = fmt::format("no Secret Service on the session bus ({})", error->message);
    } else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
      text = fmt::format("locked ({})", error->message);
    }
    if (!text.empty()) {
      g_clear_error(&error);
      return text;
    }
  }
  return call_.reason(error, "the call was abandoned");
}

Result<void> Session::connect() {
  // Without an address or the runtime directory's socket GIO would autolaunch a bus.
  if (!dbus::session_bus_reachable()) {
    return fail("no session bus (DBUS_SESSION_BUS_ADDRESS unset, no $XDG_RUNTIME_DIR/bus)");
  }
  GAsyncResult* done = call_.step([&](GCancellable* cancel, GAsyncReadyCallback back, gpointer data) {
    g_bus_get(G_BUS_TYPE_SESSION, cancel, back, data);
  });
  GError* error = nullptr;
  // A null result means the step was abandoned: there is nothing to finish, `error` stays null and
  // why() supplies the text. The other steps in these functions follow the same pattern.
  if (done) {
    connection_.reset(g_bus_get_finish(done, &error));
    g_object_unref(done);
  }
  if (!connection_) return fail("cannot connect to the session bus: " + why(error));
  // A bus that goes away ends these calls, not the process.
  g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
  return {};
}

Result<void> Session::open_service() {
  if (auto connected = connect(); !connected) return connected;
  GAsyncResult* done = call_.step([&](GCancellable* cancel, GAsyncReadyCallback back, gpointer data) {
    // Neither a session nor the collections yet: each operation opens what it
    // needs. The proxy finds the connection held above.
    g_async_initable_new_async(SECRET_TYPE_SERVICE, G_PRIORITY_DEFAULT, cancel, back, data, "g-flags",
                               G_DBUS_PROXY_FLAGS_NONE, "g-bus-type", G_BUS_TYPE_SESSION, "g-name", service_name,
                               "g-object-path", service_path, "g-interface-name", service_interface, "flags",
                               SECRET_SERVICE_NONE, nullptr);
  });
  GError* error = nullptr;
  if (done) {
    // Finishing needs the initable that started the construction; the getter returns a new
    // reference, which Ref drops.
    Ref<GObject> source(g_async_result_get_source_object(done));
    GObject* made = g_async_initable_new_finish(G_ASYNC_INITABLE(source.get()), done, &error);
    g_object_unref(done);
    if (made) service_.reset(SECRET_SERVICE(made));
  }
  if (!service_) return fail("cannot reach the Secret Service: " + why(error));
  return {};
}

// The items matching `attributes` (locked ones included, their secrets
// loaded when asked and unlocked).
Result<GList*> search(Session& session, const Attributes& attributes, bool load_secrets) {
  // Without SECRET_SEARCH_ALL only one match would come back, and delete_matching would leave
  // duplicates behind. The unlock flag is left out, so a search does not prompt the user.
  const auto flags =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  GAsyncResult* done = session.call().step([&](GCancellable* cancel, GAsyncReadyCallback back, gpointer data) {
    secret_service_search(session.service(), schema(), attributes.get(), flags, cancel, back, data);
  });
  GError* error = nullptr;
  GList* items = nullptr;
  if (done) {
    items = secret_service_search_finish(session.service(), done, &error);
    g_object_unref(done);
    // Success is judged by the error, not by the list: a null list without an error means that
    // nothing matched. The caller then owns the list and its items.
    if (!error) return items;
  }
  g_list_free_full(items, g_object_unref);
  return fail("search failed: " + session.why(error));
}

// Releases the list and the reference held on each item. Declare it after the Session, so that the
// items go before the proxy and the context.
struct ItemList {
  GList* items;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// Deletes the unlocked matches one by one under the session's single limit. No match is a success
// with 0. With three matches of which one is locked, two are deleted and the answer is still an
// error, "1 locked item(s) kept".
Result<std::size_t> delete_matching(const Attributes& attributes) {
  Session session;
  if (auto opened = session.open_service(); !opened) return fail(opened.error());
  auto found = search(session, attributes, false);
  if (!found) return fail(found.error());
  ItemList list{*found};
  std::size_t deleted = 0;
  std::size_t locked = 0;
  for (GList* at = list.items; at; at = at->next) {
    auto* item = static_cast<SecretItem*>(at->data);
    if (secret_item_get_locked(item)) {
      ++locked;
      continue;
    }
    GAsyncResult* done = session.call().step([&](GCancellable* cancel, GAsyncReadyCallback back, gpointer data) {
      secret_item_delete(item, cancel, back, data);
    });
    GError* error = nullptr;
    bool ok = false;
    if (done) {
      ok = secret_item_delete_finish(item, done, &error);
      g_object_unref(done);
    }
    // Stops at the first failure; the items deleted before it stay deleted.
    if (!ok) return fail("delete failed: " + session.why(error));
    ++deleted;
  }
  if (locked > 0) return fail(fmt::format("{} locked item(s) kept", locked));
  return deleted;
}

}  // namespace

std::string label_of(std::string_view kind, std::string_view reference) {
  return fmt::format("Kalvestra {} {}", kind, reference);
}

// Storing again under the same kind and reference updates the item already in the collection. The
// secret is not checked as text, because it is passed on with its length.
Result<void> store(std::string_view kind, std::string_view reference, std::string_view label,
                   std::string_view secret) {
  if (!valid_text(kind) || !valid_text(reference) || !valid_text(label)) {
    return fail("kind, reference and label must be UTF-8 without NUL");
  }
  Session session;
  if (auto opened = session.open_service(); !opened) return opened;

  // The default collection as it is; a missing one is not created (that prompts).
  GAsyncResult* done = session.call().step([&](GCancellable* cancel, GAsyncReadyCallback back, gpointer data) {
    secret_service_read_alias_dbus_path(session.service(), "default", cancel, back, data);
  });
  GError* error = nullptr;
  gchar* collection = nullptr;
  if (done) {
    collection = secret_service_read_alias_dbus_path_finish(session.service(), done, &error);
    g_object_unref(done);
  }
  // Tested before the path, since a null path without an error only means that the alias points to
  // no collection.
  if (error || !done) return fail("cannot read the default collection: " + session.why(error));
  if (!collection) return fail("no default collection in the Secret Service");

  const Attributes attributes(kind, reference);
  // A view may lack the terminating NUL that the C call needs.
  const std::string label_text(label);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  done = session.call().step([&](GCancellable* cancel, GAsyncReadyCallback back, gpointer data) {
    secret_service_store(session.service(), schema(), attributes.get(), collection, label_text.c_str(), value,
                         cancel, back, data);
  });
  // Released before the outcome is looked at, so that success and failure both free them.
  secret_value_unref(value);
  g_free(collection);
  bool ok = false;
  if (done) {
    // `error` is still null here, as a finish call requires, because the alias step returned on
    // any error.
    ok = secret_service_store_finish(session.service(), done, &error);
    g_object_unref(done);
  }
  if (!ok) return fail("store failed: " + session.why(error));
  return {};
}

// Tells three outcomes apart: the secret, nullopt when nothing matches, and an error when matches
// exist but none can be read. Among duplicates the first readable one wins, so a locked item
// followed by an unlocked one still gives the second one's secret.
Result<std::optional<std::string>> lookup(std::string_view kind, std::string_view reference) {
  if (!valid_text(kind) || !valid_text(reference)) return fail("kind and reference must be UTF-8 without NUL");
  Session session;
  if (auto opened = session.open_service(); !opened) return fail(opened.error());
  const Attributes attributes(kind, reference);
  auto found = search(session, attributes, true);
  if (!found) return fail(found.error());
  ItemList list{*found};
  bool locked = false;
  for (GList* at = list.items; at; at = at->next) {
    auto* item = static_cast<SecretItem*>(at->data);
    if (secret_item_get_locked(item)) {
      locked = true;
      continue;
    }
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      // Copied by length, which keeps NUL bytes, and before the unref, as `bytes` belongs to the
      // value.
      std::string text(bytes, length);
      secret_value_unref(value);
      return text;
    }
  }
  // Reached only when no match gave a secret; a locked item takes precedence over an unreadable
  // one in the message.
  if (locked) return fail("the item is locked");
  if (list.items) return fail("the item's secret could not be read");
  return std::nullopt;
}

// Clearing an entry that does not exist succeeds, as the count is dropped. A locked match makes it
// fail.
Result<void> clear(std::string_view kind, std::string_view reference) {
  if (!valid_text(kind) || !valid_text(reference)) return fail("kind and reference must be UTF-8 without NUL");
  auto deleted = delete_matching(Attributes(kind, reference));
  if (!deleted) return fail(deleted.error());
  return {};
}

// No attributes given, so the schema name alone selects the items.
Result<std::size_t> clear_all() { return delete_matching(Attributes()); }

// Needs only the connection, not the proxy: Ping is a standard D-Bus peer method that touches no
// collection. The reply carries no data; its arrival is the answer.
Result<void> ping() {
  Session session;
  if (auto connected = session.connect(); !connected) return connected;
  GAsyncResult* done = session.call().step([&](GCancellable* cancel, GAsyncReadyCallback back, gpointer data) {
    g_dbus_connection_call(session.connection(), service_name, service_path, "org.freedesktop.DBus.Peer", "Ping",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                           static_cast<gint>(std::chrono::milliseconds(call_limit).count()), cancel, back, data);
  });
  GError* error = nullptr;
  GVariant* reply = nullptr;
  if (done) {
    reply = g_dbus_connection_call_finish(session.connection(), done, &error);
    g_object_unref(done);
  }
  if (!reply) return fail("the Secret Service does not answer: " + session.why(error));
  g_variant_unref(reply);
  return {};
}

}  // namespace kal::platform::secret
