#pragma once
// Escapes for the XML the server writes (descriptions, DIDL-Lite, SOAP), over
// helper::xml::escape: C0 controls but tab, LF and CR become U+FFFD, so a tag
// value never makes a document ill-formed, and so does each ill-formed UTF-8
// sequence (a file name that is not UTF-8 is shown as the shell shows it).
#include <string>
#include <string_view>

namespace kal::core::dlna_server {

// For an attribute between double quotes: & < > and " replaced.
std::string xml_attr(std::string_view text);
// For element content: & < > replaced.
std::string xml_text(std::string_view text);
// & < > " ' all replaced (the device description's friendly name).
std::string xml_all(std::string_view text);

// The same escapes appended to `out`, without a string of their own.
void append_xml_attr(std::string& out, std::string_view text);
void append_xml_text(std::string& out, std::string_view text);
// The escape of the escape, as a document held as text in another one needs
// it: what append_xml_text gives of append_xml_attr's or append_xml_text's result.
void append_xml_attr_twice(std::string& out, std::string_view text);
void append_xml_text_twice(std::string& out, std::string_view text);

}  // namespace kal::core::dlna_server
