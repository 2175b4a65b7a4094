#pragma once
// TagLib files behind one move-only handle and one error maker. TagLib
// headers stay out of this header; readers that walk tags include them.
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace TagLib {
class File;
class IOStream;
}  // namespace TagLib

namespace kal::platform::taglib {

// The TagLib class a file is read with; chosen by the caller from the
// container the demuxer recognised, never from the file name. Ogg is any Ogg
// stream read for its packets only (TagLib::Ogg::File), its comment left
// unparsed for the caller.
enum class FileKind { Mpeg, Flac, Ogg, Mp4, Wav, Aiff, Ape, WavPack };

// "TagLib: " + what.
std::string error(std::string_view what);

class TagFile {
 public:
  // Reads the tag blocks of the file open on `fd` as `kind`, audio
  // properties skipped. TagLib reads through a duplicate of the descriptor,
  // which this handle closes. Blocking; any thread, one thread per handle.
  // Fails when the duplicate cannot be made or TagLib finds no valid file of
  // that kind; TagLib's own faults (an exception) are caught and become the
  // error.
  static Result<TagFile> open(int fd, FileKind kind);

  TagFile(TagFile&& other) noexcept;
  TagFile& operator=(TagFile&& other) noexcept;
  TagFile(const TagFile&) = delete;
  TagFile& operator=(const TagFile&) = delete;
  ~TagFile();

  FileKind kind() const noexcept { return kind_; }
  // The concrete TagLib class of `kind` (MPEG::File for Mpeg, Ogg::File for
  // Ogg, …).
  TagLib::File& file() const noexcept { return *file_; }

 private:
  TagFile(FileKind kind, std::unique_ptr<TagLib::IOStream> stream,
          std::unique_ptr<TagLib::File> file) noexcept;

  FileKind kind_;
  std::unique_ptr<TagLib::IOStream> stream_;  // outlives file_
  std::unique_ptr<TagLib::File> file_;
};

}  // namespace kal::platform::taglib
