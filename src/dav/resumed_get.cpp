// A download's GET, carried on where a dropped answer stopped.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "dav/dav.h"
#include "dav/dav_error.h"
#include "dav/dav_exchange.h"
#include "dav/messages.h"
#include "dav/retry.h"

namespace lokka {

namespace {

// Longer validators are no ETag or date a server means; they are not sent back.
constexpr size_t kMaxValidator = 256;

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A value the server sent that goes back into a request header: printable only.
bool fitsAHeader(std::string_view value) {
  if (value.empty() || value.size() > kMaxValidator) {
    return false;
  }
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) {
      return false;
    }
  }
  return true;
}

// The headers of one answer that a resumed GET relies on.
struct AnswerHeaders {
  std::string etag;
  std::string lastModified;
  std::string contentRange;

  void take(std::string_view line) {
    // A status line begins another answer (after a redirect, say).
    if (line.starts_with("HTTP/")) {
      *this = {};
      return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      return;
    }
    std::string_view name = line.substr(0, colon);
    std::string value(trimmed(line.substr(colon + 1)));
    if (sameLetters(name, "etag")) {
      etag = std::move(value);
    } else if (sameLetters(name, "last-modified")) {
      lastModified = std::move(value);
    } else if (sameLetters(name, "content-range")) {
      contentRange = std::move(value);
    }
  }

  // What If-Range may carry: a strong ETag (a weak one never matches there),
  // else the date; "" when the answer gave neither.
  std::string validator() const {
    if (fitsAHeader(etag) && !etag.starts_with("W/")) {
      return etag;
    }
    return fitsAHeader(lastModified) ? lastModified : std::string();
  }
};

// The first byte of a Content-Range "bytes FIRST-LAST/LENGTH".
std::optional<int64_t> rangeStart(std::string_view value) {
  if (value.size() < 6 || !sameLetters(value.substr(0, 6), "bytes ")) {
    return std::nullopt;
  }
  value = trimmed(value.substr(6));
  int64_t first = 0;
  auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), first);
  if (failed != std::errc() || end == value.data() + value.size() || *end != '-') {
    return std::nullopt;
  }
  return first;
}

bool emptied(int fd) { return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0; }

}  // namespace

Result<void> DAV::fetchInto(const std::string& fileUrl, int fd, const TransferProgress& progress,
                            const CancelToken* cancel, const RetryWait& retry) {
  int64_t have = 0;       // bytes in `fd`, all from one answer
  std::string validator;  // that answer's, for If-Range
  for (size_t retries = 0;; ++retries) {
    // Without a validator the rest might belong to another file: never spliced.
    const bool ranged = have > 0 && !validator.empty();
    if (have > 0 && !ranged) {
      if (!emptied(fd)) {
        return localFileError(davmessage::kCannotWriteFile, errno);
      }
      have = 0;
    }
    AnswerHeaders headers;
    bool started = false;
    DavExchange exchange;
    exchange.method = "GET";
    exchange.url = fileUrl;
    exchange.ok = {200};
    if (ranged) {
      exchange.headers = {"Range: bytes=" + std::to_string(have) + "-", "If-Range: " + validator};
      exchange.ok.push_back(206);
    }
    exchange.cancel = cancel;
    exchange.onHeader = [&headers](std::string_view line) { headers.take(line); };
    // 206 is the rest, if it begins where the file ends; 200 is the whole
    // file (the server ignored the Range, or the file changed), from zero.
    auto begin = [&]() {
      started = true;
      if (exchange.bodyStatus == 206) {
        if (rangeStart(headers.contentRange) != have) {
          exchange.localError =
              Error::transportFailure(Error::Transport::badAnswer, davmessage::kStrangeAnswer);
          return false;
        }
        return true;
      }
      if (have > 0 && !emptied(fd)) {
        exchange.localError = localFileError(davmessage::kCannotWriteFile, errno);
        return false;
      }
      have = 0;
      validator = headers.validator();
      return true;
    };
    exchange.sink = [&](std::string_view bytes) {
      if (!started && !begin()) {
        return false;
      }
      while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
          continue;
        }
        if (written < 0) {
          exchange.localError = localFileError(davmessage::kCannotWriteFile, errno);
          return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
        have += written;
      }
      if (progress) {
        progress(have);
      }
      return true;
    };
    auto status = send(exchange);
    if (status) {
      // An empty body still says which answer it was.
      if (!started && !begin()) {
        return *exchange.localError;
      }
      return Result<void>::success();
    }
    const Error& error = status.error();
    if (error.isCancelled() || !retry || retries >= kRetryDelays.size()) {
      return error;
    }
    // The file shrank under an equal validator: asked again whole, at once.
    if (ranged && error.httpStatus == 416) {
      validator.clear();
      continue;
    }
    if (!mayPass(error, retries)) {
      return error;
    }
    if (!retry(error, retryDelay(error, retries))) {
      return Error::cancelled();
    }
  }
}

}  // namespace lokka
