#include "core/dlna_server/xml.hpp"

#include "helper/xml/xml.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::dlna_server {
namespace {

using helper::xml::Quotes;

std::string escaped(std::string_view text, Quotes quotes) {
  if (platform::text::is_valid_utf8(text)) return helper::xml::escape(text, quotes);
  return helper::xml::escape(platform::text::to_utf8_lossy(text), quotes);
}

}  // namespace

std::string xml_attr(std::string_view text) {
  return escaped(text, Quotes::double_only);
}
std::string xml_text(std::string_view text) {
  return escaped(text, Quotes::none);
}
std::string xml_all(std::string_view text) {
  return escaped(text, Quotes::both);
}

}  // namespace kal::core::dlna_server
