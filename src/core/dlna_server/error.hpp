#pragma once
// The one error type of the DLNA media server: a variant and its text.
#include <string>
#include <string_view>
#include <system_error>

namespace kal::core::dlna_server {

class DlnaError {
 public:
  enum class Kind { Io, InvalidConfig, NotRunning, AlreadyRunning, Library, Http, Internal };

  static DlnaError io(std::string system_text) { return {Kind::Io, std::move(system_text)}; }
  static DlnaError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static DlnaError invalid_config(std::string text) { return {Kind::InvalidConfig, std::move(text)}; }
  static DlnaError not_running() { return {Kind::NotRunning, {}}; }
  static DlnaError already_running() { return {Kind::AlreadyRunning, {}}; }
  static DlnaError library(std::string text) { return {Kind::Library, std::move(text)}; }
  // A library error about an id that names nothing (a container or track
  // that is not, or no longer, in the catalogue or on disk).
  static DlnaError no_such_object(std::string text) { return {Kind::Library, std::move(text), 701}; }
  static DlnaError http(std::string text) { return {Kind::Http, std::move(text)}; }
  static DlnaError internal(std::string text) { return {Kind::Internal, std::move(text)}; }

  Kind kind() const { return kind_; }
  // What the variant carries: the system's text of an I/O error, or the text.
  const std::string& detail() const { return detail_; }
  // "I/O error: {}", "Invalid config: {}", "DLNA server is not running",
  // "DLNA server is already running", "Library access error: {}",
  // "HTTP error: {}", "Internal error: {}".
  std::string display() const;
  // The UPnP error code a control action answers this error with: 701 for
  // no_such_object, 501 for every other error.
  unsigned upnp_code() const { return upnp_code_; }
  // "No such object" for 701, "Action Failed" for 501.
  std::string_view upnp_description() const;

 private:
  DlnaError(Kind kind, std::string detail, unsigned upnp_code = 501)
      : kind_(kind), detail_(std::move(detail)), upnp_code_(upnp_code) {}
  Kind kind_;
  std::string detail_;
  unsigned upnp_code_;
};

}  // namespace kal::core::dlna_server
