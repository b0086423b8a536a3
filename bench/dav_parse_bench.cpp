// Parses a generated 50,000-entry multistatus document with our listing
// (streaming parser plus href conversion) and with a bare expat pass over the
// same bytes, fed in the same 16 KiB pieces, in turn; prints the median of
// each side by side.
#include <expat.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "dav/listing.h"
#include "dav/propfind_parser.h"

namespace {

constexpr size_t kChunk = 16384;
constexpr int kEntries = 50000;
constexpr int kRounds = 9;

std::string document() {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
  out +=
      "<D:response><D:href>/dav/folder/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
      "</D:resourcetype><D:quota-available-bytes>123456789</D:quota-available-bytes></D:prop>"
      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
  for (int i = 0; i < kEntries; ++i) {
    bool dir = i % 10 == 0;
    // Every fifth name is Cyrillic, percent-encoded as servers send it.
    std::string name =
        (i % 5 == 0 ? "%D1%84%D0%B0%D0%B9%D0%BB%20" : "file%20") + std::to_string(i) + (dir ? "/" : ".txt");
    out += "<D:response><D:href>/dav/folder/" + name + "</D:href><D:propstat><D:prop><D:resourcetype>" +
           (dir ? "<D:collection/>" : "") + "</D:resourcetype>" +
           (dir ? "" : "<D:getcontentlength>" + std::to_string(i * 37) + "</D:getcontentlength>") +
           "<D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified></D:prop>"
           "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
  }
  return out + "</D:multistatus>\n";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

size_t bareExpat(const std::string& bytes) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  size_t elements = 0;
  XML_SetUserData(parser, &elements);
  XML_SetElementHandler(
      parser, [](void* count, const XML_Char*, const XML_Char**) { ++*static_cast<size_t*>(count); },
      [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
  for (size_t at = 0; at < bytes.size(); at += kChunk) {
    size_t length = std::min(kChunk, bytes.size() - at);
    XML_Parse(parser, bytes.data() + at, static_cast<int>(length), XML_FALSE);
  }
  XML_Parse(parser, nullptr, 0, XML_TRUE);
  XML_ParserFree(parser);
  return elements;
}

size_t ourListing(const std::string& bytes) {
  lokka::PropfindParser parser;
  for (size_t at = 0; at < bytes.size(); at += kChunk) {
    parser.feed(std::string_view(bytes).substr(at, kChunk));
  }
  auto listing =
      lokka::listingFromResponses(parser.finish(), "https://h.example/dav/", "https://h.example/dav/folder/");
  return listing.entries.size();
}

}  // namespace

int main() {
  const std::string bytes = document();
  std::vector<double> bareRounds;
  std::vector<double> ourRounds;
  size_t elements = 0;
  size_t entries = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    elements = bareExpat(bytes);
    bareRounds.push_back(millisecondsSince(start));
    start = std::chrono::steady_clock::now();
    entries = ourListing(bytes);
    ourRounds.push_back(millisecondsSince(start));
  }
  const double bare = median(bareRounds);
  const double ours = median(ourRounds);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("document: %d entries, %.1f MiB, fed in %zu-byte pieces; median of %d\n", kEntries,
              static_cast<double>(bytes.size()) / (1 << 20), kChunk, kRounds);
  std::printf("%-28s %10s %12s\n", "", "ms", "result");
  std::printf("%-28s %10.1f %9zu elements\n", "bare expat pass", bare, elements);
  std::printf("%-28s %10.1f %9zu entries\n", "our listing (parse+convert)", ours, entries);
  std::printf("ratio ours/bare: %.2f; peak RSS of the process: %ld MiB\n", ours / bare,
              usage.ru_maxrss / 1024);
  std::printf("figure: PROPFIND listing of %d entries|%.1f ms|bare expat pass|%.1f ms|%.2f|<= 1.30\n",
              kEntries, ours, bare, ours / bare);
  return entries == static_cast<size_t>(kEntries) ? 0 : 1;
}
