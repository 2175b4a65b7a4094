#pragma once
// The tag keys a library's tracks fill, offered as track table columns, and
// their counting over the stored AudioTags texts.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kal::mapper::library {

struct TagColumnCandidate {
  std::string key;  // a member of the tag record, or "custom:" + a custom tag's name
  std::int64_t filled = 0;
};

// {"key", "filled"}.
void to_json(nlohmann::ordered_json& json, const TagColumnCandidate& candidate);

// Counts the filled keys of tag texts, one text at a time, without building
// a document. A text that is not a well-formed JSON object counts nothing.
// Filled: a boolean or a number; a text not blank once Unicode White_Space
// is trimmed at both ends; an array or object with an element. Never:
// null, "attached_images". "custom_tags" counts "custom:" + the name of
// each [name, value, …] entry whose name and value are texts and whose
// value is not blank; its other entries, and a non-array value, count
// nothing. Not thread-safe.
class TagKeyCounter {
 public:
  TagKeyCounter();
  ~TagKeyCounter();
  TagKeyCounter(const TagKeyCounter&) = delete;
  TagKeyCounter& operator=(const TagKeyCounter&) = delete;

  void add(std::string_view tags_json);
  // Adds the counts of `other`.
  void merge(const TagKeyCounter& other);
  // The keys counted, most filled first, then by key in byte order.
  std::vector<TagColumnCandidate> candidates() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct Handler;

  std::unordered_map<std::string, std::int64_t, Hash, std::equal_to<>> counts_;
  // The keys of the text being read, counted once it has parsed; the texts
  // are kept between calls so their buffers are reused.
  std::vector<std::string> pending_;
  std::size_t pending_count_ = 0;
};

}  // namespace kal::mapper::library
