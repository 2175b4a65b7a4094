#pragma once
// The D-Bus side of sleep inhibition: the desktop portal's Inhibit inside a
// Flatpak sandbox, login1's Inhibit outside, and the pre-sleep listener.
// Every call blocks its thread and waits for its reply (no time-out of ours).
#include <gio/gio.h>

#include <string>
#include <string_view>

#include "helper/event/emitter.hpp"
#include "platform/result.hpp"

namespace kal::core::system_sleep::linux {

// An inhibitor descriptor of login1: the lock lasts while it is open.
// Close-on-exec, so that no child keeps the lock.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  void reset() noexcept;  // closes it

 private:
  int fd_ = -1;
};

// A portal request: the session-bus connection it was made on, kept open
// while it is held, and the request handle. Dropping it closes the
// connection and sends nothing.
class PortalRequest {
 public:
  PortalRequest(GDBusConnection* connection, std::string handle)
      : connection_(connection), handle_(std::move(handle)) {}
  PortalRequest(PortalRequest&& other) noexcept;
  PortalRequest& operator=(PortalRequest&& other) noexcept;
  ~PortalRequest();
  PortalRequest(const PortalRequest&) = delete;
  PortalRequest& operator=(const PortalRequest&) = delete;
  GDBusConnection* connection() const { return connection_; }
  const std::string& handle() const { return handle_; }

 private:
  GDBusConnection* connection_ = nullptr;  // owned
  std::string handle_;
};

// org.freedesktop.portal.Inhibit.Inhibit("", 4, {reason: "Lecture en cours"})
// on a new session-bus connection.
Result<PortalRequest> portal_inhibit();

// Close on the request's own connection, then the connection is closed. A
// failed Close is logged as "[veille] fin du blocage par le portail : …".
void release_portal(PortalRequest request);

// login1's Inhibit("sleep", "Kalvestra", why, mode) on a new system-bus
// connection, closed again before returning; `mode` is "block" or "delay".
Result<Descriptor> inhibit(std::string_view mode, std::string_view why);

// The pre-sleep listener: holds the delay lock, sends "systeme-veille" with
// each PrepareForSleep value and lets a suspend go on 1.5 s after `true`.
// Returns when the system bus closes the stream; fails without a bus or on a
// signal that carries no boolean. Runs a main context of its own.
Result<void> run_loop(const helper::event::Emitter& emit);

// Inside a sandbox logs "[veille] Flatpak : pas de pause automatique avant la
// veille" and returns; otherwise starts the detached thread "veille-logind"
// on run_loop (its failure logged as "[veille] écoute de logind impossible :
// …").
void watch_sleep(helper::event::Emitter emit);

}  // namespace kal::core::system_sleep::linux
