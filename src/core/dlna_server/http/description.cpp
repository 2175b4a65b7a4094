/*
 * Builds the XML a control point reads to learn what the media server offers: one device
 * description, formatted from the config on each call, and two service descriptions kept as
 * constant text. The router calls the two functions that return a Response; they get their text
 * from the two text functions and wrap it through one shared helper, so the content type is set in
 * a single place. The service paths in the device description, the names accepted here and the
 * routes have to agree, as a client follows the paths it reads. Nothing here keeps mutable state,
 * so concurrent requests need no lock.
 */
#include "core/dlna_server/http/description.hpp"

#include <fmt/core.h>

#include "core/dlna_server/xml.hpp"

namespace kal::core::dlna_server::router {
namespace {

namespace http = platform::http;

// Fills both the manufacturer and the model URL. It goes into the XML without escaping, so a value
// holding "&" or "<" would make the device description malformed.
constexpr std::string_view product_url = "https://kalvestra.app";
// The inner quotes are part of the header value, which matches the content type of the SOAP
// answers.
constexpr std::string_view xml_type = "text/xml; charset=\"utf-8\"";

// The text starts right after the opening parenthesis because an XML declaration must be the very
// first bytes of a document; a line break there would make parsers reject it. Every
// relatedStateVariable has to name an entry of the serviceStateTable. One variable may serve
// several arguments: A_ARG_TYPE_Count types RequestedCount, NumberReturned and TotalMatches. The
// out arguments of Browse stand in the order in which browse_finish writes them, and the four
// actions are those soap_control answers, so a change to either side needs the same change in the
// other.
constexpr std::string_view content_directory = R"scpd(<?xml version="1.0" encoding="utf-8"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <actionList>
    <action>
      <name>GetSearchCapabilities</name>
      <argumentList>
        <argument><name>SearchCaps</name><direction>out</direction><relatedStateVariable>SearchCapabilities</relatedStateVariable></argument>
      </argumentList>
    </action>
    <action>
      <name>GetSortCapabilities</name>
      <argumentList>
        <argument><name>SortCaps</name><direction>out</direction><relatedStateVariable>SortCapabilities</relatedStateVariable></argument>
      </argumentList>
    </action>
    <action>
      <name>GetSystemUpdateID</name>
      <argumentList>
        <argument><name>Id</name><direction>out</direction><relatedStateVariable>SystemUpdateID</relatedStateVariable></argument>
      </argumentList>
    </action>
    <action>
      <name>Browse</name>
      <argumentList>
        <argument><name>ObjectID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_ObjectID</relatedStateVariable></argument>
        <argument><name>BrowseFlag</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_BrowseFlag</relatedStateVariable></argument>
        <argument><name>Filter</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_Filter</relatedStateVariable></argument>
        <argument><name>StartingIndex</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_Index</relatedStateVariable></argument>
        <argument><name>RequestedCount</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_Count</relatedStateVariable></argument>
        <argument><name>SortCriteria</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_SortCriteria</relatedStateVariable></argument>
        <argument><name>Result</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_Result</relatedStateVariable></argument>
        <argument><name>NumberReturned</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_Count</relatedStateVariable></argument>
        <argument><name>TotalMatches</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_Count</relatedStateVariable></argument>
        <argument><name>UpdateID</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_UpdateID</relatedStateVariable></argument>
      </argumentList>
    </action>
  </actionList>
  <serviceStateTable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_BrowseFlag</name><dataType>string</dataType><allowedValueList><allowedValue>BrowseMetadata</allowedValue><allowedValue>BrowseDirectChildren</allowedValue></allowedValueList></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Count</name><dataType>ui4</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Filter</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Index</name><dataType>ui4</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_ObjectID</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Result</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_SortCriteria</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_UpdateID</name><dataType>ui4</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>SearchCapabilities</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>SortCapabilities</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="yes"><name>SystemUpdateID</name><dataType>ui4</dataType></stateVariable>
  </serviceStateTable>
</scpd>
)scpd";

// Describes the three actions that the SOAP function of the same name answers, with the out
// arguments in the order of its replies. The ids are i4, not ui4, because the reply to
// GetCurrentConnectionInfo carries -1 for RcsID, AVTransportID and PeerConnectionID, which an
// unsigned type could not hold. Its Direction "Output" and Status "OK" must stay in the allowed
// value lists here.
constexpr std::string_view connection_manager = R"scpd(<?xml version="1.0" encoding="utf-8"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <actionList>
    <action>
      <name>GetProtocolInfo</name>
      <argumentList>
        <argument><name>Source</name><direction>out</direction><relatedStateVariable>SourceProtocolInfo</relatedStateVariable></argument>
        <argument><name>Sink</name><direction>out</direction><relatedStateVariable>SinkProtocolInfo</relatedStateVariable></argument>
      </argumentList>
    </action>
    <action>
      <name>GetCurrentConnectionIDs</name>
      <argumentList>
        <argument><name>ConnectionIDs</name><direction>out</direction><relatedStateVariable>CurrentConnectionIDs</relatedStateVariable></argument>
      </argumentList>
    </action>
    <action>
      <name>GetCurrentConnectionInfo</name>
      <argumentList>
        <argument><name>ConnectionID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_ConnectionID</relatedStateVariable></argument>
        <argument><name>RcsID</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_RcsID</relatedStateVariable></argument>
        <argument><name>AVTransportID</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_AVTransportID</relatedStateVariable></argument>
        <argument><name>ProtocolInfo</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_ProtocolInfo</relatedStateVariable></argument>
        <argument><name>PeerConnectionManager</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_ConnectionManager</relatedStateVariable></argument>
        <argument><name>PeerConnectionID</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_ConnectionID</relatedStateVariable></argument>
        <argument><name>Direction</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_Direction</relatedStateVariable></argument>
        <argument><name>Status</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_ConnectionStatus</relatedStateVariable></argument>
      </argumentList>
    </action>
  </actionList>
  <serviceStateTable>
    <stateVariable sendEvents="yes"><name>SourceProtocolInfo</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="yes"><name>SinkProtocolInfo</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="yes"><name>CurrentConnectionIDs</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_ConnectionID</name><dataType>i4</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_ConnectionStatus</name><dataType>string</dataType><allowedValueList><allowedValue>OK</allowedValue><allowedValue>Unknown</allowedValue></allowedValueList></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_AVTransportID</name><dataType>i4</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_RcsID</name><dataType>i4</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_ProtocolInfo</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_ConnectionManager</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Direction</name><dataType>string</dataType><allowedValueList><allowedValue>Input</allowedValue><allowedValue>Output</allowedValue></allowedValueList></stateVariable>
  </serviceStateTable>
</scpd>
)scpd";

// Leaves the status at the default of a new Response, so it fits successful answers only; the 404
// of an unknown service is made elsewhere. The body is taken by value and moved, so a caller that
// passes a temporary string does not pay for a copy of the document.
http::Response xml_response(std::string body) {
  http::Response r;
  r.fields.emplace_back("Content-Type", std::string(xml_type));
  r.body = std::move(body);
  return r;
}

}  // namespace

// The template writes the "uuid:" prefix of the UDN itself, so the config must hold the bare uuid;
// a value with the prefix would come out as "uuid:uuid:...". The friendly name and the uuid are
// configuration text and go through xml_all before they enter the markup.
std::string device_description_text(const DlnaConfig& config) {
  // The placeholders are numbered because {1} is used twice, once for each URL; with plain {} a
  // fourth argument would be needed. A literal brace added to this template must be doubled, or
  // fmt takes it for a placeholder.
  return fmt::format(
      R"(<?xml version="1.0" encoding="utf-8"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <specVersion>
    <major>1</major>
    <minor>0</minor>
  </specVersion>
  <device>
    <deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>
    <friendlyName>{0}</friendlyName>
    <manufacturer>Zembraloque</manufacturer>
    <manufacturerURL>{1}</manufacturerURL>
    <modelDescription>Kalvestra — HD Music Player &amp; Media Server</modelDescription>
    <modelName>Kalvestra Media Server</modelName>
    <modelNumber>1</modelNumber>
    <modelURL>{1}</modelURL>
    <serialNumber>1</serialNumber>
    <UDN>uuid:{2}</UDN>
    <dlna:X_DLNADOC xmlns:dlna="urn:schemas-dlna-org:device-1-0">DMS-1.50</dlna:X_DLNADOC>
    <serviceList>
      <service>
        <serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>
        <serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>
        <SCPDURL>/service/ContentDirectory.xml</SCPDURL>
        <controlURL>/control/ContentDirectory</controlURL>
        <eventSubURL>/event/ContentDirectory</eventSubURL>
      </service>
      <service>
        <serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>
        <serviceId>urn:upnp-org:serviceId:ConnectionManager</serviceId>
        <SCPDURL>/service/ConnectionManager.xml</SCPDURL>
        <controlURL>/control/ConnectionManager</controlURL>
        <eventSubURL>/event/ConnectionManager</eventSubURL>
      </service>
    </serviceList>
  </device>
</root>
)",
      xml_all(config.friendly_name), product_url, xml_all(config.uuid));
}

// The views point at constants with static storage, so they stay valid for the whole run and the
// caller need not copy them to keep them. The comparison is exact and case-sensitive:
// "contentdirectory" gives the empty view, which service_description turns into its 404.
std::string_view service_description_text(std::string_view name) {
  if (name == "ContentDirectory") return content_directory;
  if (name == "ConnectionManager") return connection_manager;
  return {};
}

// Dereferences the config without a check, so the state must hold one before requests are routed
// here. The text is formatted anew for each request.
http::Response device_description(const AppState& state) {
  return xml_response(device_description_text(*state.config));
}

// The device description announces "/service/ContentDirectory.xml", so the router passes
// "ContentDirectory.xml" as the name. Its 20 characters lose the last 4 and leave
// "ContentDirectory", which the lookup knows. The bare name works as well.
http::Response service_description(std::string_view name) {
  // The test has to come first, since remove_suffix on a view shorter than 4 characters is
  // undefined. Only this local view shrinks, not the caller's string. A name of just ".xml"
  // becomes empty and ends in the 404, as does "ContentDirectory.xml.xml", which still has one
  // suffix left.
  if (name.ends_with(".xml")) name.remove_suffix(4);
  const auto text = service_description_text(name);
  // Emptiness can stand for "unknown" because neither description is empty.
  if (text.empty()) return http::text_response(404, "Unknown service");
  return xml_response(std::string(text));
}

}  // namespace kal::core::dlna_server::router
