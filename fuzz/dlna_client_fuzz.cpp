// The DLNA client's readers over any text: device descriptions, typed
// addresses, rebased URLs, Browse answers and their counters, DIDL-Lite items
// and containers. Properties: a description has a friendly name and a
// control URL; candidates are one address with a path or three on an
// origin; every song has a non-empty id without a raw "/", a title, a
// 16-digit album id, a lower-case suffix and no empty optional text; every
// folder has an id.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dlna_client/catalog.hpp"
#include "core/dlna_client/client_text.hpp"
#include "helper/xml/xml.hpp"

namespace client = kal::core::dlna_client::client;
namespace catalog = kal::core::dlna_client::catalog;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_text(const std::optional<std::string>& text) { check(!text || !text->empty()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto d = client::parse_description(text, "http://10.0.0.5:8200/rootDesc.xml")) {
    check(!d->friendly_name.empty());
    check(!d->control_url.empty());
    check_text(d->model_number);
    const auto info = client::info_of(*d);
    check(info.server_type == "DLNA");
    check_text(info.unique_id);
  }

  const std::string_view head = text.substr(0, text.find('\n'));
  const auto list = client::candidates(head);
  check(list.size() == 1 || list.size() == 3);
  for (const auto& url : list) check(url.find("://") != std::string::npos);
  (void)client::rebase("http://10.0.0.5:8200/d.xml", head);
  (void)client::rebase(head, "http://172.17.0.2:8200/x.flac");

  const auto page = client::read_page(text);
  (void)client::read_counter(head);
  for (const std::string_view doc : {text, std::string_view(page.didl)}) {
    for (const auto& folder : catalog::parse_folders(doc)) check(folder.id.data() != nullptr);
    for (const auto& item : kal::helper::xml::tagged(doc, "item")) {
      (void)catalog::pick_res(item.inner);
      const auto song = catalog::parse_item(item.start_tag, item.inner, "Music", "64");
      if (!song) continue;
      check(!song->id.empty() && song->id.find('/') == std::string::npos);
      check(catalog::unescape_id(song->id).size() <= song->id.size());
      check(!song->title.empty());
      check(song->album_id && song->album_id->size() == 16);
      for (const auto* t : {&song->artist, &song->album, &song->album_artist, &song->genre, &song->suffix,
                            &song->cover_art, &song->server_path})
        check_text(*t);
      if (song->suffix)
        for (char c : *song->suffix) check(!(c >= 'A' && c <= 'Z'));
      check(!song->track || *song->track > 0);
      check(!song->size || *song->size > 0);
      check(song->fingerprint().size() == 32);
    }
  }
  return 0;
}
