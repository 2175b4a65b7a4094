// The transfer of one download and the range reads of single blocks.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <future>

#include "core/podcast/download/head.hpp"
#include "core/podcast/download/registry.hpp"
#include "helper/files/fd.hpp"
#include "platform/curl/program_client.hpp"
#include "platform/log/log.hpp"
#include "platform/paths/paths.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/asset_scope.hpp"

namespace kal::core::podcast::download {

namespace {

namespace curl = platform::curl;

constexpr std::uint64_t last_block_threshold = 1'048'576;
constexpr std::size_t error_document_cap = 1'048'576;
// A stalled body is waited on in slices, so a cancel is seen within one.
constexpr std::chrono::milliseconds cancel_slice{250};

// The body of an error document, at most error_document_cap bytes; empty
// when it cannot be read.
std::string read_small(curl::Stream& stream) {
  // Both the number of chunks and the size are bounded, so an endless answer cannot hold the
  // transfer here. Silence or excess discards what was gathered.
  std::string body;
  for (int i = 0; i < 100'000; ++i) {
    auto next = stream.next(durations().chunk);
    if (!next || next->got == curl::Stream::Got::idle) return {};
    if (next->got == curl::Stream::Got::end) return body;
    body += next->bytes;
    if (body.size() > error_document_cap) return {};
  }
  return {};
}

std::string system_text(int code) { return helper::files::errno_text(code); }

}  // namespace

// Readers depend on the order of the steps: the total and final URL, both needed by fetch_block,
// are published before the body is read, and `done` is set only after the rename. A failure just
// returns its text; start then removes `partial` and sets `error`.
Result<void> fetch_into(const std::string& url, Download& download) {
  // The target must lie below the program's data folder.
  const auto data_dir = platform::paths::app_data_dir();
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  const auto roots = platform::shell::canonical_roots(std::span(&data_dir, 1));
  if (!platform::shell::contained_target(download.target.string(), roots))
    return fail("chemin de téléchargement refusé");

  if (download.partial.has_parent_path()) {
    std::filesystem::create_directories(download.partial.parent_path(), ec);
    if (ec) return fail(ec.message());
  }

  curl::Request request;
  request.url = url;
  request.timeout = durations().transfer;
  curl::Stream stream = curl::CLIENT().open(std::move(request));
  auto head = stream.head(durations().head);
  if (!head) return fail("fichier injoignable : " + head.error().text);
  if (!*head) return fail("fichier injoignable : aucune réponse du serveur");
  const curl::Head& h = **head;
  if (h.status < 200 || h.status > 299) return fail("fichier refusé : HTTP " + std::to_string(h.status));

  const std::string* type = curl::find_header(h.headers, "Content-Type");
  // A server may send an error document with a 2xx status; without this test its text would be
  // saved as audio.
  if (type != nullptr && is_error_document(*type)) return fail(error_document_text(read_small(stream), *type));

  download.update([&](DownloadState& s) { s.total = h.length; });
  download.set_final_url(h.url);

  if (h.length && *h.length > last_block_threshold) {
    // Puts the last block in the cache early, so that a reader's jump to the end can be answered
    // at once. For 10,000,000 bytes it is block 38, from byte 9,961,472. The -1 matters for exact
    // multiples: 2,097,152 bytes end in block 7, not 8.
    const std::uint64_t last = (*h.length - 1) / block_size;
    // Abandoned after its wait: the future of a packaged task never blocks when dropped.
    auto block = platform::runtime::run_blocking([shared = download.shared_from_this(), last] {
      return shared->fetch_block(last);
    });
    // The result is not read, since fetch_block stores the block itself. The captured shared
    // pointer keeps the Download alive if the request outlasts this wait.
    block.wait_for(durations().last_block);
  }

  // O_TRUNC drops the bytes of an earlier attempt, as `written` counts from 0, and O_NOFOLLOW
  // refuses a symbolic link at this path.
  helper::files::Fd file(
      ::open(download.partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return fail(system_text(errno));

  for (;;) {
    if (download.cancelled.load()) return fail("téléchargement annulé");
    std::chrono::milliseconds idle{0};
    std::optional<curl::Stream::Next> got;
    while (!got) {
      // The last slice is shortened to fit the limit: a chunk duration of 600 ms gives slices of
      // 250, 250 and 100 ms. `idle` starts again at 0 after each chunk.
      const auto slice = std::min(cancel_slice, durations().chunk - idle);
      auto next = stream.next(slice);
      if (!next) return fail("téléchargement interrompu : " + next.error().text);
      if (next->got != curl::Stream::Got::idle) {
        got = std::move(*next);
        break;
      }
      idle += slice;
      if (idle >= durations().chunk) return fail("téléchargement figé");
      if (download.cancelled.load()) return fail("téléchargement annulé");
    }
    if (got->got == curl::Stream::Got::end) break;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(got->bytes.data());
    if (!helper::files::write_all(file.get(), std::span(bytes, got->bytes.size()))) return fail(system_text(errno));
    const std::uint64_t n = got->bytes.size();
    // The count grows only after the bytes are in the file, so a reader never looks for bytes that
    // are not there yet.
    download.update([n](DownloadState& s) { s.written += n; });
  }

  const auto [written, total] = download.progress();
  const std::uint64_t expected = download.expected.load();
  // Applies only when the server gave no length, and allows the expected size to be off by a
  // tenth: with 10,000,000 expected, 9,000,000 bytes pass and 8,999,999 fail.
  if (!total && expected != 0 && written < expected * 9 / 10)
    return fail("flux interrompu par le serveur (" + std::to_string(written / 1024) + " Ko sur ~" +
                std::to_string(expected / 1024) + " Ko)");

  // Closing first lets a write error reported only at close stop the rename, so `target` is not
  // replaced.
  if (file.close() != 0) return fail(system_text(errno));
  if (::rename(download.partial.c_str(), download.target.c_str()) != 0) return fail(system_text(errno));
  download.update([](DownloadState& s) {
    s.done = true;
    // The final count becomes the total, which gives streams without an announced length an exact
    // end.
    s.total = s.written;
  });
  return {};
}

std::expected<std::shared_ptr<const Block>, std::string> Download::fetch_block(std::uint64_t k,
                                                                               const std::atomic<bool>* stop) {
  const auto url = final_url();
  const auto [written, total] = progress();
  (void)written;
  // Before the head has arrived, or without an announced length, no range can be computed or
  // checked, so the reader waits instead.
  if (!url || !total) return nullptr;
  const std::uint64_t first = k * block_size;
  if (first >= *total) return nullptr;
  // The final block is shorter: with a total of 1,000,000, block 3 runs from 786,432 to 999,999,
  // which is 213,568 bytes.
  const std::uint64_t last = std::min(*total, first + block_size) - 1;
  const std::uint64_t length = last - first + 1;

  curl::Request request;
  request.url = *url;
  request.headers = {{"Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last)}};
  request.timeout = durations().range;
  // A server that ignores the Range header and sends the whole file hits this cap instead of
  // filling memory.
  request.body_cap = static_cast<std::size_t>(length);
  request.stop = stop;
  auto response = curl::CLIENT().send(request, [](long status) { return status == 206; });
  // Turns range requests off for the whole download, so later far reads go straight to waiting.
  const auto unusable = [this] {
    log::info("[podcasts] requêtes partielles inutilisables : lecture au fil du téléchargement");
    ranges_ok.store(false);
    return std::shared_ptr<const Block>();
  };
  if (!response) {
    // The failures differ in what they leave behind. A stop or a missing head returns null and
    // keeps ranges enabled, so a later read may try again; a body over the cap disables them; a
    // failure after the head becomes the reader's error.
    if (response.error().cause == curl::Cause::stop) return nullptr;
    if (response.error().cause == curl::Cause::cap) return unusable();
    if (response.error().stage == curl::Stage::before_head) {
      log::info("[podcasts] requête partielle sans réponse ({}) : lecture au fil du téléchargement",
                response.error().text);
      return nullptr;
    }
    return std::unexpected(response.error().text);
  }
  const std::string* range = curl::find_header(response->headers, "Content-Range");
  if (response->status != 206 || range == nullptr || !range_matches(*range, first, last, *total) ||
      response->body.size() != length)
    return unusable();
  auto block = std::make_shared<const Block>(response->body.begin(), response->body.end());
  {
    std::lock_guard lock(blocks_mutex_);
    // The cache is emptied as a whole at 48 blocks, 12 MiB at most. Readers still holding a block
    // keep it through their shared pointer.
    if (blocks_.size() >= max_blocks) blocks_.clear();
    blocks_[k] = block;
  }
  return block;
}

}  // namespace kal::core::podcast::download
