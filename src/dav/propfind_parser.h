#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lokka {

// One "response" element of a multistatus document, as the server wrote it.
struct PropfindResponse {
  std::string href;  // trimmed, still percent-encoded
  bool isDir = false;
  int64_t size = 0;
  int64_t mtime = 0;
  std::optional<int64_t> free;

  bool operator==(const PropfindResponse&) const = default;
};

// Streaming reader of a PROPFIND answer: fed bytes as they arrive, it keeps
// only completed responses and the text of the current element. Elements
// count by local name in any namespace; external entities are never loaded.
// A malformed or truncated document yields the responses closed before the
// fault. One instance per document, used from one thread at a time.
class PropfindParser {
 public:
  // The longest text of one element; a longer one ends the reading, as no
  // real name, date or number comes near it and a hostile server could
  // otherwise make the parser hold any amount.
  static constexpr size_t kMaxTextBytes = size_t{64} << 10;

  PropfindParser();
  ~PropfindParser();
  // expat holds `this` as its user data.
  PropfindParser(const PropfindParser&) = delete;
  PropfindParser& operator=(const PropfindParser&) = delete;

  void feed(std::string_view bytes);
  // Ends the document and hands over the responses in document order.
  std::vector<PropfindResponse> finish();

  static std::vector<PropfindResponse> parse(std::string_view document);

  // Whether the reading stopped at a text longer than kMaxTextBytes.
  bool textTooLong() const { return textTooLong_; }

 private:
  struct Expat;
  void start(std::string_view name);
  void end();
  void append(const char* data, size_t length);
  // Forgets the response being read, if any: only complete ones count.
  void dropOpen();

  std::unique_ptr<Expat> expat_;
  bool failed_ = false;
  bool textTooLong_ = false;
  std::vector<PropfindResponse> items_;
  bool open_ = false;  // the last of items_ is a response still being read
  std::string text_;
  size_t textLength_ = 0;  // of the text since the latest start tag, kept or not
  int openValues_ = 0;     // value elements open around the reader's position
  // What each open element is, innermost last: an end tag is then known
  // without reading its name again.
  std::vector<uint8_t> openElements_;
};

}  // namespace lokka
