#pragma once
// One AVPacket, allocated on construction and freed on destruction.
struct AVPacket;

namespace kal::platform::ffmpeg {

class Packet {
 public:
  Packet();  // aborts as the library does when memory runs out
  Packet(Packet&& other) noexcept : packet_(other.packet_) { other.packet_ = nullptr; }
  Packet& operator=(Packet&& other) noexcept;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  ~Packet();

  AVPacket* get() const noexcept { return packet_; }
  AVPacket* operator->() const noexcept { return packet_; }
  // Drops the data of the last packet read into it.
  void unref() noexcept;

 private:
  AVPacket* packet_ = nullptr;
};

}  // namespace kal::platform::ffmpeg
