// What the sender puts on UDP and in the session description: ALAC frames
// read back by libavcodec's ALAC decoder, the AES prefix, RTP, sync, timing
// and resend bytes, DER, the RSA wrap opened with the test's own key, DMAP.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <random>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "core/sender/connection.hpp"
#include "core/sender/crypto.hpp"
#include "core/sender/now_playing.hpp"
#include "core/sender/packets.hpp"

namespace {

namespace packets = kal::core::sender::packets;
namespace crypto = kal::core::sender::crypto;
using Bytes = std::vector<std::uint8_t>;

// The ALAC magic cookie of the session description's fmtp line.
Bytes cookie_of(const std::string& sdp) {
  // The search text is 10 characters long, so at + 10 is the first digit after it, and the
  // substring stops before the line's CR LF.
  const auto at = sdp.find("a=fmtp:96 ");
  std::istringstream in(sdp.substr(at + 10, sdp.find("\r\n", at) - at - 10));
  std::uint32_t frames, compatible, bits, pb, mb, kb, channels, run, max_frame, bitrate, rate;
  in >> frames >> compatible >> bits >> pb >> mb >> kb >> channels >> run >> max_frame >> bitrate >> rate;
  // A 36-byte atom: its own size, the tag and four zero bytes make 12, and the fields below add 4
  // + 6 + 2 + 4 + 4 + 4 = 24. libavcodec's ALAC decoder takes its settings from this layout, so
  // widths and order must stay as they are.
  Bytes c = {0, 0, 0, 36, 'a', 'l', 'a', 'c', 0, 0, 0, 0};
  // Most significant byte first: 352 becomes 00 00 01 60.
  const auto put32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) c.push_back(static_cast<std::uint8_t>(v >> s));
  };
  put32(frames);
  for (auto v : {compatible, bits, pb, mb, kb, channels}) c.push_back(static_cast<std::uint8_t>(v));
  c.push_back(static_cast<std::uint8_t>(run >> 8));
  c.push_back(static_cast<std::uint8_t>(run));
  put32(max_frame);
  put32(bitrate);
  put32(rate);
  return c;
}

// Decodes one ALAC frame with libavcodec; interleaved 16-bit samples.
std::vector<std::int16_t> decode(const Bytes& cookie, const Bytes& frame) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // avcodec_free_context releases extradata with libavcodec's own allocator, so it has to come
  // from av_mallocz and not from a vector. The zeroed padding is there because libavcodec's
  // readers may run past the stated size.
  ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(cookie.begin(), cookie.end(), ctx->extradata);
  ctx->extradata_size = static_cast<int>(cookie.size());
  std::vector<std::int16_t> out;
  // When opening or decoding fails, out stays empty, and the callers' comparisons with a full
  // packet of samples then fail.
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, static_cast<int>(frame.size()));
    std::copy(frame.begin(), frame.end(), pkt->data);
    AVFrame* f = av_frame_alloc();
    if (avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, f) == 0) {
      for (int i = 0; i < f->nb_samples; ++i)
        for (int ch = 0; ch < 2; ++ch) {
          // Planar output keeps each channel in its own plane, while the packed format holds both
          // in data[0] at 2 * i + ch. Both are brought to the same left-right order that
          // alac_frame was given.
          if (f->format == AV_SAMPLE_FMT_S16P) out.push_back(reinterpret_cast<std::int16_t*>(f->data[ch])[i]);
          else if (f->format == AV_SAMPLE_FMT_S16) out.push_back(reinterpret_cast<std::int16_t*>(f->data[0])[2 * i + ch]);
        }
    }
    av_frame_free(&f);
    av_packet_free(&pkt);
  }
  avcodec_free_context(&ctx);
  return out;
}

TEST(AirplayPackets, AlacFramesDecodeToTheSamples) {
  const std::string sdp = kal::core::sender::session_description(7, 0x7f000001, 0x7f000002, std::nullopt);
  EXPECT_EQ(sdp.find("a=rsaaeskey"), std::string::npos);
  const Bytes cookie = cookie_of(sdp);
  std::mt19937 random(11);
  // The range reaches beyond full scale, so clipped values go through the round trip as well.
  std::uniform_real_distribution<float> any(-1.2f, 1.2f);
  std::vector<float> floats(packets::samples_per_packet);
  for (auto& f : floats) f = any(random);
  floats[0] = 1.0f;
  floats[1] = -1.0f;
  floats[2] = 3.0f;
  std::vector<std::int16_t> samples(packets::samples_per_packet);
  packets::to_samples(floats, samples);
  // Full scale maps to 32767 on both sides, so -1.0 gives -32767 and not -32768; 3.0 is clamped
  // rather than wrapped.
  EXPECT_EQ(samples[0], 32767);
  EXPECT_EQ(samples[1], -32767);
  EXPECT_EQ(samples[2], 32767);
  Bytes frame;
  packets::alac_frame(samples, frame);
  // 352 stereo frames of 16 bits take 1408 bytes. A 55-bit header and a 3-bit end tag bring that
  // to 11322 bits, which rounds up to 1416 bytes.
  ASSERT_EQ(frame.size(), 1416u);
  EXPECT_EQ(decode(cookie, frame), samples);

  Bytes silent;
  packets::alac_frame(std::vector<std::int16_t>(packets::samples_per_packet, 0), silent);
  ASSERT_EQ(silent.size(), 1416u);
  // The header is 55 bits long, so nothing after it is byte-aligned. The 32-bit frame count starts
  // at the last bit of the third byte, which is why 352 (0x160) shows up as 0x02, 0xC0.
  EXPECT_EQ(Bytes(silent.begin(), silent.begin() + 7), (Bytes{0x20, 0x00, 0x12, 0x00, 0x00, 0x02, 0xC0}));
  // With silent samples the only bits set at the end are the three of the end tag: one closes byte
  // 1414 and two open byte 1415.
  EXPECT_EQ(silent[1414], 0x01);
  EXPECT_EQ(silent[1415], 0xC0);
  EXPECT_EQ(decode(cookie, silent), std::vector<std::int16_t>(packets::samples_per_packet, 0));
}

// AES works on 16-byte blocks. A 1416-byte frame holds 88 whole blocks, 1408 bytes, and the 8
// bytes left over must come through unchanged.
TEST(AirplayPackets, EncryptionLeavesTheTailPlain) {
  std::array<std::uint8_t, 16> key, iv;
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i), iv[i] = static_cast<std::uint8_t>(100 + i);
  auto cipher = crypto::Cipher::with(key, iv);
  ASSERT_TRUE(cipher);
  Bytes plain(1416);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
  for (int round = 0; round < 2; ++round) {  // the IV starts afresh for every packet
    Bytes frame = plain;
    ASSERT_TRUE(cipher->encrypt_prefix(frame));
    EXPECT_EQ(Bytes(frame.begin() + 1408, frame.end()), Bytes(plain.begin() + 1408, plain.end()));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
    // With padding on, EVP_DecryptUpdate would hold back the last block for a final call, and the
    // last 16 bytes of back would stay zero.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes back(1408);
    int n = 0;
    EVP_DecryptUpdate(ctx, back.data(), &n, frame.data(), 1408);
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_EQ(back, Bytes(plain.begin(), plain.begin() + 1408));
  }
}

TEST(AirplayPackets, RtpSyncAndTimingBytes) {
  // The 33-bit time 0x123456789 is cut to its low 32 bits, and the first argument adds 0x80 to the
  // second byte: 0xE0 against 0x60.
  EXPECT_EQ(packets::rtp_header(true, 65535, 0x1'2345'6789, 0xA1B2C3D4),
            (std::array<std::uint8_t, 12>{0x80, 0xE0, 0xFF, 0xFF, 0x23, 0x45, 0x67, 0x89, 0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(packets::rtp_header(false, 0, 1, 2)[1], 0x60);
  // The last four bytes are 100000 (0x000186A0). Bytes 4 to 7 hold 22825 (0x5929), which is 77175
  // frames less, or 1.75 s at 44100 Hz. The flag adds 0x10 to the first byte.
  const auto sync = packets::sync_packet(100000, true, 0x0102030405060708);
  EXPECT_EQ(sync, (std::array<std::uint8_t, 20>{0x90, 0xD4, 0, 7, 0, 0, 0x59, 0x29, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1,
                                               0x86, 0xA0}));
  EXPECT_EQ(packets::sync_packet(5, false, 0)[0], 0x80);
  const std::uint64_t ntp = packets::ntp_now();
  const auto unix_seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  // NTP counts seconds from 1900 in the upper 32 bits, and 2208988800 is the distance to the Unix
  // epoch. The two clock readings are taken one after the other, hence the tolerance.
  EXPECT_LE(std::llabs(static_cast<long long>(ntp >> 32) - 2208988800LL - unix_seconds), 5);

  Bytes request(32, 0);
  request[1] = 0xD2;
  // Bytes 24 to 31 get distinct values so that their copy can be recognised at bytes 8 to 15 of
  // the answer.
  for (int i = 24; i < 32; ++i) request[i] = static_cast<std::uint8_t>(i);
  const auto answer = packets::timing_answer(request);
  ASSERT_TRUE(answer);
  EXPECT_EQ(Bytes(answer->begin(), answer->begin() + 16),
            (Bytes{0x80, 0xD3, 0, 7, 0, 0, 0, 0, 24, 25, 26, 27, 28, 29, 30, 31}));
  EXPECT_FALSE(packets::timing_answer(Bytes(request.begin(), request.begin() + 31)));
  request[1] = 0xD5;
  EXPECT_FALSE(packets::timing_answer(request));
}

TEST(AirplayPackets, ResendsFromTheBuffer) {
  packets::ResendBuffer buffer;
  for (std::uint32_t i = 0; i < 600; ++i)  // wraps past 65535; the oldest 88 leave
    buffer.push(static_cast<std::uint16_t>(65000 + i), Bytes{static_cast<std::uint8_t>(i), 1, 2});
  EXPECT_EQ(buffer.entries.size(), 512u);
  const auto ask = [](std::uint16_t first, std::uint16_t count) {
    return Bytes{0x80, 0xD5, 0, 1, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
                 static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
  };
  struct Case {
    Bytes request;
    int served;
  };
  // The buffer now holds 65088 to 65535 and 0 to 63. The first request asks for 200 held packets
  // and gets 128, the most served here on a fresh budget. The request for 65530 takes six packets
  // on each side of the wrap. The last two are refused for being 7 bytes long and for their type:
  // 0xFE4C is 65100, which is held.
  const std::vector<Case> cases = {
      {ask(65100, 200), 128},
      {ask(65000, 10), 0},   // left the buffer
      {ask(65080, 20), 12},  // 65088 onwards
      {ask(65530, 12), 12},  // across the wrap
      {ask(65100, 0), 0},
      {Bytes{0x80, 0xD5, 0, 1, 0, 0, 0}, 0},
      {Bytes{0x80, 0xD2, 0, 1, 0xFE, 0x4C, 0, 1}, 0},
  };
  for (const auto& c : cases) {
    // Each case gets its own budget, so what one case spends cannot lower the count of the next.
    packets::ResendBudget budget;
    std::vector<Bytes> sent;
    EXPECT_EQ(packets::serve_resend(c.request, buffer, budget, [&](std::span<const std::uint8_t> b) {
                sent.emplace_back(b.begin(), b.end());
              }),
              c.served);
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(c.served));
    if (!sent.empty()) {
      EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 4), (Bytes{0x80, 0xD6, 0x00, 0x01}));
    }
  }
  // Time is passed in, so the refill is checked without sleeping: three spends use up the budget,
  // it is still empty after 999 ms, and it has room again after 2 s.
  packets::ResendBudget budget(3);
  const auto t = std::chrono::steady_clock::now();
  EXPECT_TRUE(budget.spend(t));
  EXPECT_TRUE(budget.spend(t));
  EXPECT_TRUE(budget.spend(t));
  EXPECT_FALSE(budget.spend(t + std::chrono::milliseconds(999)));
  EXPECT_TRUE(budget.spend(t + std::chrono::seconds(2)));
}

// The control thread answers the receiver's address only.
TEST(AirplayPackets, ControlThreadAnswersOnlyTheReceiver) {
  const auto udp = [](std::uint32_t ip) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one; the control socket's port is read back
    // with getsockname before anything is sent to it.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(ip);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    timeval tv{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  };
  auto control = std::make_shared<kal::core::sender::Fd>(udp(0x7f000001));
  // Replaces the helper's 60 s timeout, so that a receive on the control socket blocks for 200 ms
  // at most and cannot hold up the join for long.
  timeval tv{0, 200'000};
  ::setsockopt(control->get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in to{};
  socklen_t size = sizeof to;
  ::getsockname(control->get(), reinterpret_cast<sockaddr*>(&to), &size);
  auto buffer = std::make_shared<packets::ResendBuffer>();
  buffer->push(7, Bytes{0x80, 0x60, 0, 7});
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread thread = packets::spawn_control(control, 0x7f000001, buffer, stop);
  const int foreign = udp(0x7f000002), receiver = udp(0x7f000001);
  const Bytes ask{0x80, 0xD5, 0, 1, 0, 7, 0, 1};
  ::sendto(foreign, ask.data(), ask.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::sendto(receiver, ask.data(), ask.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  Bytes got(64);
  const ssize_t n = ::recv(receiver, got.data(), got.size(), 0);
  // recv returns -1 on timeout; the clamp turns that into an empty range, which fails the
  // comparison instead of forming an invalid iterator. A served packet is the 4-byte resend header
  // followed by the stored bytes.
  EXPECT_EQ(Bytes(got.begin(), got.begin() + std::max<ssize_t>(n, 0)), (Bytes{0x80, 0xD6, 0, 1, 0x80, 0x60, 0, 7}));
  // The foreign request was sent first to the same socket, so it was queued ahead of the one
  // already answered, and a look without waiting is enough.
  EXPECT_LT(::recv(foreign, got.data(), got.size(), MSG_DONTWAIT), 0);
  stop->store(true);
  thread.join();
  ::close(foreign);
  ::close(receiver);
}

TEST(AirplayCrypto, DerAndTheWrappedKey) {
  EXPECT_EQ(crypto::der_uint(Bytes{0x01, 0x00, 0x01}), (Bytes{0x02, 0x03, 0x01, 0x00, 0x01}));
  EXPECT_EQ(crypto::der_uint(Bytes{}), (Bytes{0x02, 0x00}));
  EXPECT_EQ(crypto::der_uint(Bytes{0x00, 0x7f}), (Bytes{0x02, 0x02, 0x00, 0x7f}));
  Bytes modulus(256, 0x5a);
  modulus[0] = 0x80;
  // A leading byte of 0x80 or more would read as negative in DER, so a zero goes in front: 256
  // bytes become 257 (0x0101), and that length needs the two-byte form 0x82.
  const Bytes big = crypto::der_uint(modulus);
  ASSERT_EQ(big.size(), 4u + 257u);
  EXPECT_EQ(Bytes(big.begin(), big.begin() + 5), (Bytes{0x02, 0x82, 0x01, 0x01, 0x00}));
  EXPECT_EQ(crypto::der(0x04, Bytes(200, 1))[1], 0x81);

  // A pair of the test's own: the wrapped key opens with its private half.
  EVP_PKEY* pair = EVP_RSA_gen(2048);
  ASSERT_NE(pair, nullptr);
  BIGNUM* n = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(pair, "n", &n), 1);
  Bytes n_bytes(static_cast<std::size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, n_bytes.data());
  BN_free(n);
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. Its return value leaves
  // the NUL out, so the resize drops it.
  std::string b64(4 * ((n_bytes.size() + 2) / 3) + 1, '\0');
  b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), n_bytes.data(),
                                                      static_cast<int>(n_bytes.size()))));
  const Bytes key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto wrapped = crypto::wrap_key(key, b64);
  ASSERT_TRUE(wrapped) << wrapped.error();
  // 256 bytes make 344 base64 characters, of which the two padding signs are left off.
  EXPECT_EQ(wrapped->size(), 342u);
  std::string padded = *wrapped + "==";
  // EVP_DecodeBlock needs the padding restored and counts it as data: 344 characters give 258
  // bytes, and the last two are cut off below.
  Bytes cipher(258);
  const int size = EVP_DecodeBlock(cipher.data(), reinterpret_cast<const unsigned char*>(padded.data()),
                                   static_cast<int>(padded.size()));
  ASSERT_GE(size, 256);
  cipher.resize(256);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pair, nullptr);
  ASSERT_EQ(EVP_PKEY_decrypt_init(ctx), 1);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
  // Both the OAEP digest and the mask digest have to match those used in wrapping, or the
  // decryption fails.
  EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1());
  EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1());
  Bytes opened(256);
  std::size_t opened_size = opened.size();
  ASSERT_EQ(EVP_PKEY_decrypt(ctx, opened.data(), &opened_size, cipher.data(), cipher.size()), 1);
  opened.resize(opened_size);
  EXPECT_EQ(opened, key);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(pair);

  EXPECT_EQ(crypto::RECEIVER_MODULUS.size(), 344u);
  EXPECT_TRUE(crypto::wrap_key(key, crypto::RECEIVER_MODULUS));
  EXPECT_FALSE(crypto::wrap_key(key, "not base64!"));
  EXPECT_EQ(crypto::base64_unpadded(Bytes(16, 0)), "AAAAAAAAAAAAAAAAAAAAAA");

  // Addresses are passed in host order: 0x0a4d0002 prints as 10.77.0.2. The first one goes into
  // the o= line and the second into the c= line.
  const std::string sdp =
      kal::core::sender::session_description(9, 0x7f000001, 0x0a4d0002, kal::core::sender::SdpKeys{"KEY", "IV"});
  EXPECT_EQ(sdp,
            "v=0\r\no=iTunes 9 0 IN IP4 127.0.0.1\r\ns=iTunes\r\nc=IN IP4 10.77.0.2\r\nt=0 0\r\n"
            "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 AppleLossless\r\na=fmtp:96 352 0 16 40 10 14 2 255 0 0 44100\r\n"
            "a=rsaaeskey:KEY\r\na=aesiv:IV\r\n");
}

TEST(AirplayNowPlaying, DmapBodies) {
  // The outer length counts whole inner items: two items of 8 header bytes and 1 text byte give
  // 18. An absent field adds nothing, and neither does an empty one.
  const auto body = kal::core::sender::dmap_body("T", std::nullopt, "A");
  EXPECT_EQ(body, (Bytes{'m', 'l', 'i', 't', 0, 0, 0, 18, 'm', 'i', 'n', 'm', 0, 0, 0, 1, 'T', 'a', 's', 'a', 'l', 0,
                         0, 0, 1, 'A'}));
  EXPECT_EQ(kal::core::sender::dmap_body("", std::string_view(""), std::nullopt),
            (Bytes{'m', 'l', 'i', 't', 0, 0, 0, 0}));
  // Lengths count UTF-8 bytes, not characters: é takes two, so the second item is 8 + 3 = 11
  // bytes.
  EXPECT_EQ(kal::core::sender::dmap_body("x", std::string_view("Yé"), std::nullopt).size(), 8u + 9u + 11u);
}

}  // namespace
