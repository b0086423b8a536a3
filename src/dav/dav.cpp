#include "dav/dav.h"

#include <glib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "common/curl_handles.h"
#include "common/curl_request.h"
#include "dav/dav_error.h"
#include "dav/dav_exchange.h"
#include "dav/percent_encoding.h"
#include "dav/remote_path.h"
#include "dav/tls_verdict.h"
#include "dav/url_parts.h"

namespace lokka {
namespace {

constexpr long kTotalTimeoutSeconds = 86400;
// How often a waiting request looks at its cancel token.
constexpr int kCancelPollMilliseconds = 50;

// A pin is hex digits; only A–F change, whatever the process's locale.
std::string asciiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isHttpUrl(const std::string& text) {
  CurlUrl url(curl().url());
  char* scheme = nullptr;
  if (!url || curl().url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK ||
      curl().url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return false;
  }
  CurlText owned(scheme);
  return std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
}

size_t writeBody(char* data, size_t size, size_t count, void* userData) {
  auto& exchange = *static_cast<DavExchange*>(userData);
  size_t bytes = size * count;
  long status = 0;
  curl().easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
  // Only the body of an accepted answer matters; error pages and the bodies
  // of redirects are dropped and never count as progress.
  if (!exchange.sink || !exchange.accepts(status)) {
    return bytes;
  }
  exchange.bodyStatus = status;
  if (!exchange.sink(std::string_view(data, bytes))) {
    return 0;
  }
  if (exchange.onReceive) {
    exchange.received += static_cast<int64_t>(bytes);
    exchange.onReceive(exchange.received);
  }
  return bytes;
}

size_t readHeader(char* data, size_t size, size_t count, void* userData) {
  auto& exchange = *static_cast<DavExchange*>(userData);
  exchange.onHeader(std::string_view(data, size * count));
  return size * count;
}

size_t readBody(char* buffer, size_t size, size_t count, void* userData) {
  auto& exchange = *static_cast<DavExchange*>(userData);
  auto& file = *exchange.uploadFile;
  size_t wanted = size * count;
  if (file.offset >= file.size) {
    return 0;
  }
  wanted = std::min<size_t>(wanted, static_cast<size_t>(file.size - file.offset));
  for (;;) {
    ssize_t got = ::pread(file.fd, buffer, wanted, file.offset);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      exchange.localError = localFileError(davmessage::kCannotReadFile, errno);
      return CURL_READFUNC_ABORT;
    }
    if (got == 0) {
      // The file shrank after its length was announced; the server would wait forever.
      exchange.localError = localFileError(davmessage::kFileChangedWhileSending);
      return CURL_READFUNC_ABORT;
    }
    file.offset += got;
    return static_cast<size_t>(got);
  }
}

int seekBody(void* userData, curl_off_t offset, int origin) {
  auto& exchange = *static_cast<DavExchange*>(userData);
  if (origin != SEEK_SET || offset < 0 || offset > exchange.uploadFile->size) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  exchange.uploadFile->offset = offset;
  return CURL_SEEKFUNC_OK;
}

int reportProgress(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto& exchange = *static_cast<DavExchange*>(userData);
  if (exchange.cancel && exchange.cancel->isCancelled()) {
    return 1;
  }
  if (exchange.onSend && sent != exchange.lastSent) {
    exchange.lastSent = sent;
    exchange.onSend(sent);
  }
  return 0;
}

// The body read from the exchange's file as curl sends it, as a PUT.
void sendFile(CURL* handle, DavExchange& exchange) {
  // Larger reads than curl's 64 KiB default keep a fast link busy.
  curl().easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
  curl().easy_setopt(handle, CURLOPT_UPLOAD, 1L);
  curl().easy_setopt(handle, CURLOPT_READFUNCTION, readBody);
  curl().easy_setopt(handle, CURLOPT_READDATA, &exchange);
  curl().easy_setopt(handle, CURLOPT_SEEKFUNCTION, seekBody);
  curl().easy_setopt(handle, CURLOPT_SEEKDATA, &exchange);
  curl().easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(exchange.uploadFile->size));
}

// The method, and the body the exchange holds, if any.
void sendText(CURL* handle, const DavExchange& exchange) {
  if (exchange.method != "GET") {
    curl().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
  }
  if (exchange.body) {
    curl().easy_setopt(handle, CURLOPT_POSTFIELDS, exchange.body->data());
    curl().easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body->size()));
  }
}

// The code of the transfer of `easy` that `multi` saw end.
CURLcode finishedCode(CURLM* multi, CURL* easy) {
  CURLcode code = CURLE_GOT_NOTHING;
  int left = 0;
  while (CURLMsg* message = curl().multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
      code = message->data.result;
    }
  }
  return code;
}

// A status the request does not accept, with the wait the server asked for.
Error refusal(CURL* easy, long status) {
  Error refused = explainStatus(status);
  curl_off_t retryAfter = 0;
  if (curl().easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0) {
    refused.retryAfter = std::chrono::seconds(retryAfter);
  }
  return refused;
}

}  // namespace

// One easy handle on its own multi handle. The multi handle holds the
// connection cache (one connection) and lets a request wait in short polls so
// that a cancel ends it at once rather than at curl's next progress call.
// curl holds the address of `tls`, so a Slot never moves.
struct DAV::Slot {
  CurlMulti multi{curl().multi_init()};
  CurlEasy easy{curl().easy_init()};
  TlsCheck tls;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  Slot(const std::string& pin, PinRule rule) {
    tls.pin = pin;
    tls.rule = rule;
    if (multi) {
      curl().multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, 1L);
    }
  }

  // The request's headers and options; `headers` must outlive the request.
  void configure(const DAV& client, DavExchange& exchange, RequestHeaders& headers);
  // Runs the configured request to its end, or until `cancel` is set, which
  // ends it as CURLE_ABORTED_BY_CALLBACK.
  CURLcode runUntilDone(const CancelToken* cancel);
  // The accepted status, or the error the request ended in.
  Result<long> outcome(DavExchange& exchange, CURLcode ended);

 private:
  RequestRules rulesFor(const DAV& client, const DavExchange& exchange);
  Error failure(const DavExchange& exchange, CURLcode ended);
};

DAV::DAV(const std::string& baseUrl, std::string_view user, std::string_view password, std::string_view pin,
         std::chrono::seconds noData, PinRule pinRule)
    : base_(normalBaseUrl(baseUrl)),
      auth_(basicAuthorization(user, password)),
      pin_(asciiLowerCase(pin)),
      pinRule_(pinRule),
      noDataSeconds_(std::max<long>(1, static_cast<long>(noData.count()))) {}

DAV::~DAV() = default;

std::string DAV::basicAuthorization(std::string_view user, std::string_view password) {
  std::string credentials = std::string(user) + ":" + std::string(password);
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(credentials.data()), credentials.size());
  ::explicit_bzero(credentials.data(), credentials.size());
  std::string header = std::string("Basic ") + encoded;
  ::explicit_bzero(encoded, std::strlen(encoded));
  g_free(encoded);
  return header;
}

Result<std::string> DAV::url(std::string_view path, bool directory) const {
  auto pieces = remotePieces(path);
  if (!pieces) {
    return pieces.error();
  }
  std::string out = base_;
  for (auto piece : pieces.value()) {
    out = withTrailingSlash(std::move(out)) + encodePathSegment(piece);
  }
  return directory ? withTrailingSlash(std::move(out)) : out;
}

std::unique_ptr<DAV::Slot> DAV::acquire(const CancelToken* cancel,
                                        std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(poolMutex_);
  for (;;) {
    if ((cancel && cancel->isCancelled()) || (deadline && std::chrono::steady_clock::now() >= *deadline)) {
      return nullptr;
    }
    if (!idle_.empty()) {
      auto slot = std::move(idle_.back());
      idle_.pop_back();
      return slot;
    }
    if (created_ < kMaxConnections) {
      ++created_;
      lock.unlock();
      auto slot = std::make_unique<Slot>(pin_, pinRule_);
      if (!slot->multi || !slot->easy) {
        lock.lock();
        --created_;
        poolFreed_.notify_one();
        return nullptr;
      }
      return slot;
    }
    poolFreed_.wait_for(lock, std::chrono::milliseconds(kCancelPollMilliseconds));
  }
}

void DAV::release(std::unique_ptr<Slot> slot) {
  std::lock_guard lock(poolMutex_);
  idle_.push_back(std::move(slot));
  poolFreed_.notify_one();
}

Result<long> DAV::send(DavExchange& exchange) {
  if (!loadCurl()) {
    return Error::transportFailure(Error::Transport::other, davmessage::kCannotStartRequest);
  }
  if (!isHttpUrl(base_)) {
    return Error::transportFailure(Error::Transport::badAddress, davmessage::kBadAddress);
  }
  if (exchange.cancel && exchange.cancel->isCancelled()) {
    return Error::cancelled();
  }
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (exchange.totalTimeoutSeconds > 0) {
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(exchange.totalTimeoutSeconds);
  }
  auto slot = acquire(exchange.cancel, deadline);
  if (!slot) {
    if (exchange.cancel && exchange.cancel->isCancelled()) {
      return Error::cancelled();
    }
    if (deadline) {
      return Error::transportFailure(Error::Transport::timedOut, davmessage::kNoAnswer);
    }
    return Error::transportFailure(Error::Transport::other, davmessage::kCannotStartRequest);
  }
  Result<long> result = performOn(*slot, exchange);
  release(std::move(slot));
  return result;
}

Result<long> DAV::performOn(Slot& slot, DavExchange& exchange) {
  RequestHeaders headers;
  slot.configure(*this, exchange, headers);
  CURLM* multi = slot.multi.get();
  CURL* easy = slot.easy.get();
  if (curl().multi_add_handle(multi, easy) != CURLM_OK) {
    return Error::transportFailure(Error::Transport::other, davmessage::kCannotStartRequest);
  }
  const CURLcode ended = slot.runUntilDone(exchange.cancel);
  // Removing an unfinished transfer closes its connection.
  curl().multi_remove_handle(multi, easy);
  return slot.outcome(exchange, ended);
}

RequestRules DAV::Slot::rulesFor(const DAV& client, const DavExchange& exchange) {
  const long total = exchange.totalTimeoutSeconds > 0 ? exchange.totalTimeoutSeconds : kTotalTimeoutSeconds;
  return RequestRules{
      .url = exchange.url,
      .protocols = "http,https",
      .followRedirects = true,
      .connectTimeoutSeconds = std::min(client.noDataSeconds_, total),
      .totalTimeoutSeconds = total,
      .idleTimeoutSeconds =
          exchange.idleTimeoutSeconds > 0 ? exchange.idleTimeoutSeconds : client.noDataSeconds_,
      // A small body goes at once; a large one still asks first, so that a
      // refusal spares sending it all.
      .sendBodyAtOnce = exchange.uploadFile && exchange.uploadFile->size <= DAV::kAskBeforeSendingAbove,
      // Trust, host and pin: installTlsCheck.
      .tlsCheck = installTlsCheck,
      .tlsCheckData = &tls,
      .errorBuffer = errorBuffer,
  };
}

void DAV::Slot::configure(const DAV& client, DavExchange& exchange, RequestHeaders& headers) {
  CURL* handle = easy.get();
  // Reset keeps the handle's live connection and TLS session for reuse.
  curl().easy_reset(handle);
  tls.refused.clear();
  errorBuffer[0] = '\0';
  exchange.handle = handle;

  // Preemptive Basic authentication on every request. curl drops a custom
  // Authorization header when a redirect leads to another host or port.
  headers.add("Authorization: " + client.auth_);
  for (const auto& line : exchange.headers) {
    headers.add(line);
  }
  configureRequest(handle, rulesFor(client, exchange), headers);

  curl().easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
  curl().easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  if (exchange.sink) {
    // Fewer, larger writes to the file than curl's 16 KiB default.
    curl().easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024);
  }
  curl().easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl().easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
  curl().easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
  if (exchange.onHeader) {
    curl().easy_setopt(handle, CURLOPT_HEADERFUNCTION, readHeader);
    curl().easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  }
  if (exchange.uploadFile) {
    sendFile(handle, exchange);
  } else {
    sendText(handle, exchange);
  }
}

CURLcode DAV::Slot::runUntilDone(const CancelToken* cancel) {
  for (;;) {
    int running = 0;
    if (curl().multi_perform(multi.get(), &running) != CURLM_OK) {
      return CURLE_FAILED_INIT;
    }
    if (running == 0) {
      return finishedCode(multi.get(), easy.get());
    }
    if (cancel && cancel->isCancelled()) {
      return CURLE_ABORTED_BY_CALLBACK;
    }
    curl().multi_poll(multi.get(), nullptr, 0, kCancelPollMilliseconds, nullptr);
  }
}

Result<long> DAV::Slot::outcome(DavExchange& exchange, CURLcode ended) {
  if (!tls.refused.empty() || ended != CURLE_OK) {
    return failure(exchange, ended);
  }
  long status = 0;
  curl().easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) {
    return Error::transportFailure(Error::Transport::badAnswer, davmessage::kStrangeAnswer);
  }
  if (!exchange.accepts(status)) {
    return refusal(easy.get(), status);
  }
  return status;
}

Error DAV::Slot::failure(const DavExchange& exchange, CURLcode ended) {
  // Decided once, here: a request that did not end well while its token was
  // set was cancelled, whatever curl made of being stopped.
  const bool cancelled = ended != CURLE_OK && exchange.cancel && exchange.cancel->isCancelled();
  if (tls.refused.empty() && !cancelled && exchange.localError) {
    return *exchange.localError;
  }
  long osErrno = 0;
  curl().easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osErrno);
  return translateFailure(
      TransferFailure{ended, static_cast<int>(osErrno), tls.refused, cancelled, errorBuffer});
}

}  // namespace lokka
