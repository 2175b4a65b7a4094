/*
 * Opens a file's tags through TagLib and keeps the result alive as one handle. TagFile::open
 * duplicates the caller's descriptor, wraps the duplicate in a stream, and lets make_file build
 * the TagLib class for the requested kind over it. The TagLib object only borrows that stream, so
 * construction, move assignment and destruction all keep one order: stream first in, last out.
 */
#include "platform/taglib/taglib.hpp"

#include <fcntl.h>
#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <system_error>

#include "platform/log/log.hpp"

namespace kal::platform::taglib {
namespace {

// TagLib's debug messages (only built into debug builds of the library).
class LogListener final : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String& message) override {
    // true asks for UTF-8; the default would be Latin-1.
    std::string text = message.to8Bit(true);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A message made of line ends alone is dropped.
    if (!text.empty()) log::record(log::Level::Debug, "taglib", text);
  }
};

void route_debug_once() {
  // open may run on several threads at once; call_once makes the others wait until the listener is
  // set.
  static std::once_flag once;
  std::call_once(once, [] {
    // Static because TagLib keeps the bare pointer long after this lambda returns.
    static LogListener listener;
    TagLib::setDebugListener(&listener);
  });
}

// An Ogg stream whose pages TagLib splits into packets, nothing parsed up
// front (the codec classes parse the whole comment, pictures included).
class OggPackets final : public TagLib::Ogg::File {
 public:
  explicit OggPackets(TagLib::IOStream* stream) : TagLib::Ogg::File(stream) {}
  // Code that holds a plain TagLib::File& must expect null here and for the audio properties when
  // the kind is Ogg.
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

// The returned object does not own `stream`, which must outlive it.
std::unique_ptr<TagLib::File> make_file(TagLib::IOStream* stream, FileKind kind) {
  constexpr bool no_properties = false;
  auto* frames = TagLib::ID3v2::FrameFactory::instance();
  switch (kind) {
    case FileKind::Mpeg:
      return std::make_unique<TagLib::MPEG::File>(stream, frames, no_properties);
    case FileKind::Flac:
      return std::make_unique<TagLib::FLAC::File>(stream, frames, no_properties);
    case FileKind::Ogg:
      return std::make_unique<OggPackets>(stream);
    case FileKind::Mp4:
      return std::make_unique<TagLib::MP4::File>(stream, no_properties);
    case FileKind::Wav:
      return std::make_unique<TagLib::RIFF::WAV::File>(stream, no_properties);
    case FileKind::Aiff:
      return std::make_unique<TagLib::RIFF::AIFF::File>(stream, no_properties);
    case FileKind::Ape:
      return std::make_unique<TagLib::APE::File>(stream, no_properties);
    case FileKind::WavPack:
      return std::make_unique<TagLib::WavPack::File>(stream, no_properties);
  }
  // Reached only by a value outside the enumerators; open reports the null as an invalid file.
  return nullptr;
}

}  // namespace

std::string error(std::string_view what) {
  std::string text = "TagLib: ";
  text += what;
  return text;
}

TagFile::TagFile(FileKind kind, std::unique_ptr<TagLib::IOStream> stream,
                 std::unique_ptr<TagLib::File> file) noexcept
    : kind_(kind), stream_(std::move(stream)), file_(std::move(file)) {}

// The moved-from handle holds null pointers, so file() must not be called on it.
TagFile::TagFile(TagFile&& other) noexcept = default;

TagFile& TagFile::operator=(TagFile&& other) noexcept {
  if (this != &other) {
    // The old file goes while its old stream still exists. A memberwise move would replace stream_
    // first, as it is declared first, and the old file would be destroyed over a freed stream.
    file_ = std::move(other.file_);
    stream_ = std::move(other.stream_);
    kind_ = other.kind_;
  }
  return *this;
}

// Defined here because the header only forward-declares the TagLib types, and deleting them needs
// the full classes.
TagFile::~TagFile() {
  file_.reset();
}

Result<TagFile> TagFile::open(int fd, FileKind kind) {
  route_debug_once();
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail(error(std::error_code(errno, std::generic_category()).message()));
  try {
    // The stream owns the duplicate from here on (closed with it).
    auto stream = std::make_unique<TagLib::FileStream>(copy, true);
    if (!stream->isOpen()) {
      ::close(copy);  // fdopen failed: the stream does not own it
      return fail(error("cannot read the file"));
    }
    // A duplicate shares its offset with the original, so `fd` may stand anywhere; this rewind,
    // and TagLib's reads, move the caller's offset too.
    stream->seek(0);
    auto file = make_file(stream.get(), kind);
    if (!file || !file->isValid()) return fail(error("not a valid file of the expected kind"));
    return TagFile(kind, std::move(stream), std::move(file));
  } catch (const std::exception& e) {
    return fail(error(e.what()));
  } catch (...) {
    return fail(error("unknown failure"));
  }
}

}  // namespace kal::platform::taglib
