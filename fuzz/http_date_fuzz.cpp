// Fuzz target: the HTTP date and the decimal number of a server's answer,
// each checked against the C library's own reading of the same text.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "dav/http_date.h"

namespace {

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// The years an HTTP date can name, 0000 to 9999, with a day of zone offset either side.
constexpr int64_t kEarliest = -62167219200 - 86400;
constexpr int64_t kLatest = 253402300799 + 86400;

void checkDate(const std::string& text) {
  auto seconds = lokka::parseHttpDate(text);
  if (seconds) {
    require(*seconds >= kEarliest && *seconds <= kLatest);
  }
  // glibc is more lenient (full day names, one-digit fields, any day of the
  // month), but where both read a GMT date whole they must agree.
  std::tm fields{};
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &fields);
  if (seconds && end == text.c_str() + text.size() && text.size() >= 4 &&
      text.compare(text.size() - 4, 4, " GMT") == 0) {
    require(static_cast<int64_t>(::timegm(&fields)) == *seconds);
  }
}

void checkDecimal(const std::string& text) {
  auto value = lokka::parseDecimal(text);
  if (value) {
    require(lokka::parseDecimal(std::to_string(*value)) == value);
  }
  // strtoll also skips leading white space; apart from that both read the same numbers.
  if (text.empty() || text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')) {
    require(!value);
    return;
  }
  errno = 0;
  char* end = nullptr;
  long long reference = std::strtoll(text.c_str(), &end, 10);
  const bool whole = end == text.c_str() + text.size() && errno == 0 && end != text.c_str();
  // strtoll takes "-" or "+" alone as no number only by not moving `end`.
  if (whole) {
    require(value && *value == reference);
  } else {
    require(!value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkDate(text);
  checkDecimal(text);
  return 0;
}
