#pragma once
// The UPnP description of a media renderer with one AVTransport service, as a
// receiver found over SSDP serves it (the discovery peers of ssdp_fake.py).
#include <fmt/format.h>

#include <string>

namespace kal::test {

inline std::string renderer_description(const char* udn, const char* name, const char* maker,
                                        const char* model) {
  return fmt::format(
      R"(<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>)"
      R"(<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><friendlyName>{}</friendlyName>)"
      R"(<manufacturer>{}</manufacturer><modelName>{}</modelName><UDN>{}</UDN><serviceList><service>)"
      R"(<serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType><controlURL>/avt</controlURL>)"
      R"(</service></serviceList></device></root>)",
      name, maker, model, udn);
}

}  // namespace kal::test
