// Fuzz target: the PROPFIND parser, the href conversion and the canonical
// prefix test on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dav/canonical_text.h"
#include "dav/listing.h"
#include "dav/percent_encoding.h"
#include "dav/propfind_parser.h"
#include "dav/remote_path.h"
#include "dav/url_parts.h"

namespace {

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The document fed in two pieces must read as it does whole.
  auto whole = lokka::PropfindParser::parse(bytes);
  lokka::PropfindParser split;
  split.feed(bytes.substr(0, size / 2));
  split.feed(bytes.substr(size / 2));
  require(split.finish() == whole);

  // The bytes as an href of their own, next to what the document held.
  whole.push_back(lokka::PropfindResponse{std::string(bytes), false, 1, 2, 3});
  auto listing = lokka::listingFromResponses(whole, "http://h.example/dav/%D0%B6/", "ж");
  for (const auto& entry : listing.entries) {
    require(!entry.path.empty() && entry.path.front() != '/' && entry.path.back() != '/');
    require(entry.path.size() >= entry.name.size());
    require(entry.path.compare(entry.path.size() - entry.name.size(), entry.name.size(), entry.name) == 0);
    // A direct child of the listed folder "ж", and a name fit for a local file.
    require(entry.path == "ж/" + entry.name);
    require(lokka::isUsableName(entry.name));
    require(lokka::isValidUtf8(entry.name));
  }
  (void)lokka::splitUrl(bytes);
  (void)lokka::normalBaseUrl(bytes);
  lokka::CanonicalText text;
  auto cut = bytes.find('\n');
  if (cut != std::string_view::npos) {
    (void)text.equal(bytes.substr(cut + 1), bytes.substr(0, cut));
  }
  return 0;
}
