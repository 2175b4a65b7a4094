#include "core/dlna_server/xml.hpp"

#include "helper/xml/xml.hpp"

namespace kal::core::dlna_server {

using helper::xml::Quotes;

std::string xml_attr(std::string_view text) {
  return helper::xml::escape(text, Quotes::double_only);
}
std::string xml_text(std::string_view text) {
  return helper::xml::escape(text, Quotes::none);
}
std::string xml_all(std::string_view text) {
  return helper::xml::escape(text, Quotes::both);
}

}  // namespace kal::core::dlna_server
