/*
 * Owns one AVPacket and aborts when its allocation fails; a moved-from Packet holds null, which
 * unref and the destructor accept.
 */
#include "platform/ffmpeg/packet.hpp"

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstdlib>

namespace kal::platform::ffmpeg {

Packet::Packet() : packet_(av_packet_alloc()) {
  if (packet_ == nullptr) std::abort();
}

Packet& Packet::operator=(Packet&& other) noexcept {
  if (this != &other) {
    // Frees the old packet first, or its pointer would be lost.
    av_packet_free(&packet_);
    packet_ = other.packet_;
    other.packet_ = nullptr;
  }
  return *this;
}

Packet::~Packet() {
  av_packet_free(&packet_);
}

void Packet::unref() noexcept {
  if (packet_ != nullptr) av_packet_unref(packet_);
}

}  // namespace kal::platform::ffmpeg
