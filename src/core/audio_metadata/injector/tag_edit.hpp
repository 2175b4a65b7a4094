#pragma once
// A requested tag change: per field keep, clear or set, and a plan for the
// embedded pictures. Plain values, deep-copied; any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kal::core::audio_metadata::injector {

struct Keep {
  bool operator==(const Keep&) const = default;
};
struct Clear {
  bool operator==(const Clear&) const = default;
};
template <class T>
struct Set {
  T value;
  bool operator==(const Set&) const = default;
};

template <class T>
using FieldEdit = std::variant<Keep, Clear, Set<T>>;
using TextEdit = FieldEdit<std::string>;
using NumberEdit = FieldEdit<std::uint16_t>;

template <class T>
bool is_keep(const FieldEdit<T>& edit) {
  return std::holds_alternative<Keep>(edit);
}

struct ExistingSource {
  std::string id;
  bool operator==(const ExistingSource&) const = default;
};
struct PreparedSource {
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PreparedSource&) const = default;
};
using ImageSource = std::variant<ExistingSource, PreparedSource>;

struct ImageSlot {
  std::string description;
  ImageSource source;
  std::uint8_t picture_type = 3;
  bool operator==(const ImageSlot&) const = default;
};

// A picture already in the file, as a writer lists it.
struct ExistingImage {
  std::string id;
  std::string description;
  std::uint8_t picture_type = 0;
};

struct ImagePlan {
  struct Keep {
    bool operator==(const Keep&) const = default;
  };
  // The complete list of pictures the file ends with.
  struct Replace {
    std::vector<ImageSlot> slots;
    bool operator==(const Replace&) const = default;
  };
  // The new front cover; other pictures stay, old front covers go.
  struct Cover {
    ImageSlot slot;
    bool operator==(const Cover&) const = default;
  };
  std::variant<Keep, Replace, Cover> plan;

  bool is_keep() const { return std::holds_alternative<Keep>(plan); }
  // The slots to write, none for Keep. Replace copies its list; Cover puts
  // its slot first as type 3, then every existing picture not of type 3.
  std::optional<std::vector<ImageSlot>> resolve(const std::vector<ExistingImage>& existing) const;

  bool operator==(const ImagePlan&) const = default;
};

struct TagEdit {
  TextEdit title;
  TextEdit artist;
  TextEdit album;
  TextEdit album_artist;
  TextEdit year;
  TextEdit genre;
  TextEdit comment;
  TextEdit composer;
  ImagePlan images;
  NumberEdit track_number;
  NumberEdit total_tracks;
  NumberEdit disc_number;
  NumberEdit total_discs;

  // Every field Keep and the pictures kept.
  bool is_empty() const;
  bool operator==(const TagEdit&) const = default;
};

// The id of an embedded picture: 64-bit FNV-1a of its bytes as 16 lower-case
// hexadecimal digits.
std::string picture_id(std::span<const std::uint8_t> bytes);

}  // namespace kal::core::audio_metadata::injector
