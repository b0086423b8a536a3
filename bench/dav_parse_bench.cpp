// Parses a generated 50,000-entry multistatus document with our listing
// (streaming parser plus href conversion) and with a bare expat pass over the
// same bytes, fed in the same 16 KiB pieces, in turn; prints the median of
// each side by side.
#include <expat.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "dav/listing.h"
#include "dav/propfind_parser.h"

namespace {

// Fifteen rounds is an odd count, so median picks the true middle value, index 7.
constexpr size_t kChunk = 16384;
constexpr int kEntries = 50000;
constexpr int kRounds = 15;

// The folder's own response comes first, then kEntries children. For example, i=3 gives
// "file%203.txt" with a getcontentlength of 111, while every tenth index is a folder with a
// trailing slash and no length.
std::string document() {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
  out +=
      "<D:response><D:href>/dav/folder/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
      "</D:resourcetype><D:quota-available-bytes>123456789</D:quota-available-bytes></D:prop>"
      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
  // Every multiple of 10 is also a multiple of 5, so every folder entry carries the Cyrillic
  // prefix.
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

// The vector is taken by copy so the caller's round order survives sorting. For even sizes this
// picks the upper middle value.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CPU time of this thread: on a shared machine, wall time also counts the
// moments other processes hold the core.
double cpuMilliseconds() {
  // The clock reads seconds and nanoseconds, which are combined into fractional milliseconds.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// This is a baseline with the least work possible: it only counts start tags. The empty
// character-data handler still makes expat deliver text runs, and the return codes of XML_Parse
// are not checked.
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
  // A zero-length call with the final flag set tells expat that the document has ended.
  XML_Parse(parser, nullptr, 0, XML_TRUE);
  XML_ParserFree(parser);
  return elements;
}

// Parsing alone, for the split of our time; the listing below does both.
double parsingMilliseconds(const std::string& bytes) {
  // This times itself. The return value is computed before responses is destroyed, so freeing the
  // parsed responses falls outside the measured span.
  const double start = cpuMilliseconds();
  lokka::PropfindParser parser;
  for (size_t at = 0; at < bytes.size(); at += kChunk) {
    // substr clamps the last piece to whatever bytes remain.
    parser.feed(std::string_view(bytes).substr(at, kChunk));
  }
  auto responses = parser.finish();
  return cpuMilliseconds() - start;
}

size_t ourListing(const std::string& bytes) {
  lokka::PropfindParser parser;
  for (size_t at = 0; at < bytes.size(); at += kChunk) {
    parser.feed(std::string_view(bytes).substr(at, kChunk));
  }
  // The hrefs sit under /dav/folder/, matching this base URL and the folder name.
  auto listing = lokka::listingFromResponses(parser.finish(), "https://h.example/dav/folder/", "folder");
  return listing.entries.size();
}

}  // namespace

int main() {
  const std::string bytes = document();
  std::vector<double> bareRounds;
  std::vector<double> ourRounds;
  std::vector<double> parseRounds;
  size_t elements = 0;
  size_t entries = 0;
  std::vector<double> ratios;
  // Each round runs the bare pass, then ours, then the parse-only pass back to back, so both sides
  // of a round meet similar machine load.
  for (int round = 0; round < kRounds; ++round) {
    double start = cpuMilliseconds();
    elements = bareExpat(bytes);
    bareRounds.push_back(cpuMilliseconds() - start);
    start = cpuMilliseconds();
    entries = ourListing(bytes);
    ourRounds.push_back(cpuMilliseconds() - start);
    // The median of per-round ratios can differ from bare/ours medians divided, since it pairs
    // runs made close together.
    ratios.push_back(ourRounds.back() / bareRounds.back());
    // The "of which parsing" figure comes from a separate run, not from splitting the timing of
    // ourListing.
    parseRounds.push_back(parsingMilliseconds(bytes));
  }
  const double bare = median(bareRounds);
  const double ours = median(ourRounds);
  const double ratio = median(ratios);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("document: %d entries, %.1f MiB, fed in %zu-byte pieces; CPU time, median of %d\n", kEntries,
              static_cast<double>(bytes.size()) / (1 << 20), kChunk, kRounds);
  std::printf("%-28s %10s %12s\n", "", "ms", "result");
  std::printf("%-28s %10.1f %9zu elements\n", "bare expat pass", bare, elements);
  std::printf("%-28s %10.1f %9zu entries\n", "our listing (parse+convert)", ours, entries);
  std::printf("%-28s %10.1f\n", "  of which parsing", median(parseRounds));
  // Integer division truncates the RSS, so a peak of 1.9 MiB prints as 1.
  std::printf("ratio ours/bare (median of the rounds' ratios): %.2f; peak RSS of the process: %ld MiB\n",
              ratio, usage.ru_maxrss / 1024);
  // This is a pipe-separated figure line. The "<= 1.30" bound is printed as text only and never
  // checked.
  std::printf("figure: PROPFIND listing of %d entries|%.1f ms|bare expat pass|%.1f ms|%.2f|<= 1.30\n",
              kEntries, ours, bare, ratio);
  // The exit status depends only on the entry count, which must equal kEntries. That is one fewer
  // than the responses written, so the folder's own response must be left out; the measured ratio
  // plays no part.
  return entries == static_cast<size_t>(kEntries) ? 0 : 1;
}
