/*
 * Puts a DlnaError into words, by its kind for display and by its UPnP code for a control answer,
 * so a no_such_object reads as a library access error in one and as "No such object" in the other.
 */
#include "core/dlna_server/error.hpp"

namespace kal::core::dlna_server {

std::string DlnaError::display() const {
  switch (kind_) {
    case Kind::Io:
      return "I/O error: " + detail_;
    case Kind::InvalidConfig:
      return "Invalid config: " + detail_;
    case Kind::NotRunning:
      return "DLNA server is not running";
    case Kind::AlreadyRunning:
      return "DLNA server is already running";
    case Kind::Library:
      return "Library access error: " + detail_;
    case Kind::Http:
      return "HTTP error: " + detail_;
    case Kind::Internal:
      return "Internal error: " + detail_;
  }
  return detail_;
}

std::string_view DlnaError::upnp_description() const {
  return upnp_code_ == 701 ? "No such object" : "Action Failed";
}

}  // namespace kal::core::dlna_server
