#pragma once
// A lock-free single-producer single-consumer ring of samples (f32 for PCM,
// u32 for DoP). SampleRing<T>::create makes the storage once; after that no
// call allocates, locks or blocks, so the reader may run in a device callback.
// The writer end belongs to one thread, the reader end to one (other) thread;
// each end is move-only and may be handed over between threads while unused.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace kal::core::audio_output {

template <class T>
class RingWriter;
template <class T>
class RingReader;
template <class T>
class RingLevel;

template <class T>
class SampleRing {
  static_assert(std::is_trivially_copyable_v<T>, "samples are copied as bytes");

 public:
  struct Ends {
    RingWriter<T> writer;
    RingReader<T> reader;
  };

  // Room for `capacity` samples (at least 1), zero-filled.
  static Ends create(std::size_t capacity) {
    auto ring = std::shared_ptr<SampleRing>(new SampleRing(std::max<std::size_t>(capacity, 1)));
    return Ends{RingWriter<T>(ring), RingReader<T>(ring)};
  }

  std::size_t capacity() const noexcept { return capacity_; }

 private:
  friend class RingWriter<T>;
  friend class RingReader<T>;
  friend class RingLevel<T>;

  explicit SampleRing(std::size_t capacity) : capacity_(capacity), data_(std::make_unique<T[]>(capacity)) {}

  // Counts of samples ever read and ever written; their difference is what
  // the ring holds. 64-bit counters do not wrap in practice.
  alignas(64) std::atomic<std::size_t> read_count_{0};
  alignas(64) std::atomic<std::size_t> write_count_{0};
  alignas(64) std::atomic<bool> writer_alive_{true};
  std::atomic<bool> reader_alive_{true};
  const std::size_t capacity_;
  const std::unique_ptr<T[]> data_;
};

// The producing end.
template <class T>
class RingWriter {
 public:
  RingWriter() = default;
  RingWriter(RingWriter&& o) noexcept
      : ring_(std::move(o.ring_)), written_(o.written_), read_cache_(o.read_cache_) {}
  RingWriter& operator=(RingWriter&& o) noexcept {
    if (this != &o) {
      release();
      ring_ = std::move(o.ring_);
      written_ = o.written_;
      read_cache_ = o.read_cache_;
    }
    return *this;
  }
  RingWriter(const RingWriter&) = delete;
  RingWriter& operator=(const RingWriter&) = delete;
  ~RingWriter() { release(); }

  explicit operator bool() const noexcept { return ring_ != nullptr; }
  std::size_t capacity() const noexcept { return ring_->capacity_; }

  // Copies as many leading samples as fit; returns how many. Never blocks.
  std::size_t push(std::span<const T> samples) noexcept {
    const std::size_t cap = ring_->capacity_;
    std::size_t room = cap - (written_ - read_cache_);
    if (room < samples.size()) {
      read_cache_ = ring_->read_count_.load(std::memory_order_acquire);
      room = cap - (written_ - read_cache_);
    }
    const std::size_t n = std::min(room, samples.size());
    if (n == 0) return 0;
    const std::size_t start = written_ % cap;
    const std::size_t first = std::min(n, cap - start);
    std::memcpy(ring_->data_.get() + start, samples.data(), first * sizeof(T));
    if (n > first) std::memcpy(ring_->data_.get(), samples.data() + first, (n - first) * sizeof(T));
    written_ += n;
    ring_->write_count_.store(written_, std::memory_order_release);
    return n;
  }

  // Samples that could be pushed now.
  std::size_t free_space() noexcept {
    read_cache_ = ring_->read_count_.load(std::memory_order_acquire);
    return ring_->capacity_ - (written_ - read_cache_);
  }

  // The reading end has been destroyed: nobody will take more samples.
  bool reader_dropped() const noexcept { return !ring_->reader_alive_.load(std::memory_order_acquire); }

  // A gauge of this ring for other threads.
  RingLevel<T> level() const noexcept { return RingLevel<T>(ring_); }

 private:
  friend class SampleRing<T>;
  explicit RingWriter(std::shared_ptr<SampleRing<T>> ring) : ring_(std::move(ring)) {}
  void release() noexcept {
    if (ring_) ring_->writer_alive_.store(false, std::memory_order_release);
    ring_.reset();
  }

  std::shared_ptr<SampleRing<T>> ring_;
  std::size_t written_ = 0;     // this end's own count
  std::size_t read_cache_ = 0;  // the reader's count as last seen
};

// The consuming end.
template <class T>
class RingReader {
 public:
  RingReader() = default;
  RingReader(RingReader&& o) noexcept
      : ring_(std::move(o.ring_)), read_(o.read_), write_cache_(o.write_cache_) {}
  RingReader& operator=(RingReader&& o) noexcept {
    if (this != &o) {
      release();
      ring_ = std::move(o.ring_);
      read_ = o.read_;
      write_cache_ = o.write_cache_;
    }
    return *this;
  }
  RingReader(const RingReader&) = delete;
  RingReader& operator=(const RingReader&) = delete;
  ~RingReader() { release(); }

  explicit operator bool() const noexcept { return ring_ != nullptr; }
  std::size_t capacity() const noexcept { return ring_->capacity_; }

  // Copies up to out.size() samples, oldest first, and releases them; returns
  // how many. Never blocks; 0 when the ring is empty.
  std::size_t pop(std::span<T> out) noexcept {
    std::size_t held = write_cache_ - read_;
    if (held < out.size()) {
      write_cache_ = ring_->write_count_.load(std::memory_order_acquire);
      held = write_cache_ - read_;
    }
    const std::size_t n = std::min(held, out.size());
    if (n == 0) return 0;
    const std::size_t cap = ring_->capacity_;
    const std::size_t start = read_ % cap;
    const std::size_t first = std::min(n, cap - start);
    std::memcpy(out.data(), ring_->data_.get() + start, first * sizeof(T));
    if (n > first) std::memcpy(out.data() + first, ring_->data_.get(), (n - first) * sizeof(T));
    read_ += n;
    ring_->read_count_.store(read_, std::memory_order_release);
    return n;
  }

  // Samples the ring holds now.
  std::size_t available() noexcept {
    write_cache_ = ring_->write_count_.load(std::memory_order_acquire);
    return write_cache_ - read_;
  }

  // Drops every sample the ring holds now (a seek flush); returns how many.
  // Samples the writer pushes afterwards are kept.
  std::size_t drop_all() noexcept {
    write_cache_ = ring_->write_count_.load(std::memory_order_acquire);
    const std::size_t dropped = write_cache_ - read_;
    read_ = write_cache_;
    ring_->read_count_.store(read_, std::memory_order_release);
    return dropped;
  }

  // The writing end has been destroyed: what the ring holds is all there is.
  bool writer_dropped() const noexcept { return !ring_->writer_alive_.load(std::memory_order_acquire); }

 private:
  friend class SampleRing<T>;
  explicit RingReader(std::shared_ptr<SampleRing<T>> ring) : ring_(std::move(ring)) {}
  void release() noexcept {
    if (ring_) ring_->reader_alive_.store(false, std::memory_order_release);
    ring_.reset();
  }

  std::shared_ptr<SampleRing<T>> ring_;
  std::size_t read_ = 0;         // this end's own count
  std::size_t write_cache_ = 0;  // the writer's count as last seen
};

// How much a ring holds, for threads that own neither end; it outlives both.
// Any thread.
template <class T>
class RingLevel {
 public:
  RingLevel() = default;

  // Samples pushed and not yet taken (popped or dropped); 0 without a ring.
  std::size_t held() const noexcept {
    if (!ring_) return 0;
    // The read count first: it never passes the write count read after it.
    const std::size_t read = ring_->read_count_.load(std::memory_order_acquire);
    return ring_->write_count_.load(std::memory_order_acquire) - read;
  }
  // Samples ever taken (popped or dropped) from the ring; 0 without a ring.
  std::size_t taken() const noexcept {
    return ring_ ? ring_->read_count_.load(std::memory_order_acquire) : 0;
  }
  // Samples ever pushed into the ring; 0 without a ring.
  std::size_t pushed() const noexcept {
    return ring_ ? ring_->write_count_.load(std::memory_order_acquire) : 0;
  }

 private:
  friend class RingWriter<T>;
  explicit RingLevel(std::shared_ptr<SampleRing<T>> ring) : ring_(std::move(ring)) {}
  std::shared_ptr<SampleRing<T>> ring_;
};

}  // namespace kal::core::audio_output
