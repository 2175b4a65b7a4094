// The SOAP reader with Browse bodies, then the object id parser and the
// folder path decoding on what it read. Properties: decoded paths encode
// back to the same text; parsed folder ids hold a path that decodes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dlna_server/content_directory/object_id.hpp"
#include "core/dlna_server/content_directory/soap_reader.hpp"

namespace dlna = kal::core::dlna_server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto args = dlna::soap_arguments(input);
  if (args.size() > 64) __builtin_trap();
  for (const auto& [name, value] : args) {
    if (value.size() > 64 * 1024) __builtin_trap();
    (void)dlna::parse_u32_argument(value);
  }
  for (const std::string_view id :
       {input, args.contains("ObjectID") ? std::string_view(args.at("ObjectID")) : ""}) {
    if (const auto parsed = dlna::parse_object_id(id);
        parsed && parsed->kind == dlna::ObjectId::Kind::Folder) {
      if (dlna::decode_path(dlna::encode_path(parsed->key)) != parsed->key) __builtin_trap();
    }
    if (const auto path = dlna::decode_path(id); path && dlna::encode_path(*path) != id) __builtin_trap();
  }
  return 0;
}
