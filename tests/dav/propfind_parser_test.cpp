/*
 * Checks PropfindParser against WebDAV multistatus documents, given whole through parse or piece
 * by piece through feed and finish, and checks parseHttpDate alone. Each response read carries an
 * href, a collection flag, a size, a modified time and an optional free figure. The modified time
 * is the number parseHttpDate gives for the getlastmodified text. Broken, cut-off or entity-laden
 * input must give only the responses finished before the trouble, or none.
 */
#include "dav/propfind_parser.h"

#include <gtest/gtest.h>

#include "dav/http_date.h"

namespace lokka {
namespace {

// The first response binds DAV: to two prefixes and uses lp1 for resourcetype, the second takes
// DAV: as its default namespace, and the third sits in an unrelated namespace. All three are still
// read, so elements are matched by local name alone.
TEST(DavPropfindParser, ReadsElementsByLocalNameInAnyNamespace) {
  const std::string document = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:lp1="DAV:">
  <D:response>
    <D:href>/dav/docs/</D:href>
    <D:propstat><D:prop>
      <lp1:resourcetype><D:collection/></lp1:resourcetype>
      <D:quota-available-bytes>1000</D:quota-available-bytes>
    </D:prop></D:propstat>
  </D:response>
  <response xmlns="DAV:">
    <href>
      /dav/docs/a%20b.txt
    </href>
    <propstat><prop>
      <resourcetype/>
      <getcontentlength>12</getcontentlength>
      <getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</getlastmodified>
    </prop></propstat>
  </response>
  <x:response xmlns:x="urn:other"><x:href>/dav/docs/b</x:href></x:response>
</D:multistatus>)";
  auto items = PropfindParser::parse(document);
  ASSERT_EQ(items.size(), 3u);
  // A collection child inside resourcetype sets the flag, the missing size and date read as 0, and
  // the quota of 1000 fills free.
  EXPECT_EQ(items[0], (PropfindResponse{"/dav/docs/", true, 0, 0, 1000}));
  // The newlines and spaces around the href are dropped but %20 stays encoded. 784111777 is what
  // parseHttpDate gives for the getlastmodified text, and a response with no quota element leaves
  // free empty.
  EXPECT_EQ(items[1], (PropfindResponse{"/dav/docs/a%20b.txt", false, 12, 784111777, std::nullopt}));
  EXPECT_EQ(items[2].href, "/dav/docs/b");
}

TEST(DavPropfindParser, JoinsTextSplitAcrossFeedsAndEntities) {
  const std::string document =
      "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/a&amp;b/c&#x20;d</d:href>"
      "<d:getcontentlength>4096</d:getcontentlength></d:response></d:multistatus>";
  // Byte by byte: every element's text arrives in many pieces.
  PropfindParser parser;
  // A one-byte feed may end in the middle of a tag or an entity, so the parser must carry partial
  // markup and text from one call to the next until finish.
  for (char c : document) {
    parser.feed(std::string_view(&c, 1));
  }
  auto items = parser.finish();
  ASSERT_EQ(items.size(), 1u);
  // &amp; and the reference &#x20; turn into & and a space once the pieces are joined.
  EXPECT_EQ(items[0].href, "/a&b/c d");
  EXPECT_EQ(items[0].size, 4096);
}

TEST(DavPropfindParser, HostileDocuments) {
  struct Case {
    std::string_view name;
    std::string document;
    size_t responses;
  };
  const std::string two =
      "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/a</d:href></d:response>"
      "<d:response><d:href>/b</d:href></d:response></d:multistatus>";
  // Each row gives how many responses must still come out. A break after the first complete
  // response keeps that one and drops the unfinished rest. The entity bomb nests six levels, each
  // repeating the one below sixteen times, and must make the whole document refused.
  const Case cases[] = {
      {"empty", "", 0},
      {"html instead of xml", "<html><body>Login</body></html>", 0},
      {"not xml at all", "Internal error", 0},
      {"truncated inside the second response", two.substr(0, two.find("/b")), 1},
      {"garbage after the first response", two.substr(0, two.find("<d:response><d:href>/b")) + "<<<", 1},
      {"external entity is not loaded",
       "<!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><d:multistatus xmlns:d=\"DAV:\">"
       "<d:response><d:href>/a&x;</d:href></d:response></d:multistatus>",
       1},
      {"entity expansion bomb is refused",
       "<!DOCTYPE m [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
       "<!ENTITY e \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
       "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
       "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
       "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>&g;</d:href></d:response></d:multistatus>",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto items = PropfindParser::parse(c.document);
    EXPECT_EQ(items.size(), c.responses);
    for (const auto& item : items) {
      // Every response that survives must have a short href holding none of the file's text, so
      // neither the external entity nor the expansion may reach the output.
      EXPECT_LT(item.href.size(), 100u);
      EXPECT_EQ(item.href.find("root"), std::string::npos);
    }
  }
}

TEST(DavPropfindParser, CdataTextCountsAsText) {
  auto items = PropfindParser::parse(
      "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href><![CDATA[/dav/a&b]]></d:href>"
      "</d:response></d:multistatus>");
  // Inside CDATA the & is plain text, not the start of an entity.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].href, "/dav/a&b");
}

TEST(DavPropfindParser, NumbersAndQuota) {
  struct Case {
    std::string_view text;
    int64_t size;
    std::optional<int64_t> free;
  };
  // The same text goes into both getcontentlength and quota-available-bytes. Text that fails to
  // parse leaves size at 0 and free empty. A sign and surrounding whitespace are accepted, but
  // inner spaces, trailing letters, hex and a doubled sign are not. 9223372036854775808 is one
  // past INT64_MAX and is refused rather than wrapped.
  const Case cases[] = {
      {"42", 42, 42},
      {"+42", 42, 42},
      {"-5", -5, -5},
      {"  7 \n", 7, 7},
      {"", 0, std::nullopt},
      {"1 2", 0, std::nullopt},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"9223372036854775808", 0, std::nullopt},
      {"-9223372036854775808", INT64_MIN, INT64_MIN},
      {"12abc", 0, std::nullopt},
      {"0x10", 0, std::nullopt},
      {"+-1", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string document = "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:getcontentlength>" +
                           std::string(c.text) + "</d:getcontentlength><d:quota-available-bytes>" +
                           std::string(c.text) + "</d:quota-available-bytes></d:response></d:multistatus>";
    SCOPED_TRACE(c.text);
    auto items = PropfindParser::parse(document);
    ASSERT_EQ(items.size(), 1u);  // the document is the same for every row
    EXPECT_EQ(items[0].size, c.size);
    EXPECT_EQ(items[0].free, c.free);
  }
}

TEST(DavHttpDate, OnlyTheHttpFormParses) {
  struct Case {
    std::string_view text;
    std::optional<int64_t> seconds;
  };
  // An offset after GMT is subtracted: 10:49:37 at +02:00 is 08:49:37 GMT, hence 784111777. Times
  // before 1970 go negative. 2100 is not a leap year, so its 29 Feb fails. Second 60 rolls over:
  // 784111777 - 37 + 60 = 784111800. The two-digit-year, asctime and ISO forms are all refused.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sun, 6 Nov 1994 08:49:37 GMT", 784111777},
      {"Sun, 06 Nov 1994 08:49:37 UTC", 784111777},
      {"Sun, 06 Nov 1994 10:49:37 GMT+02:00", 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      {"Mon, 29 Feb 2100 12:00:00 GMT", std::nullopt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sun Nov  6 08:49:37 1994", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
      // The usual 29 characters, read at fixed places, judged as any other form.
      {"sun, 06 NOV 1994 08:49:37 GMT", 784111777},
      {"Sun, 06 Nov 1994 08:49:60 GMT", 784111800},
      {"Sun, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"Sun,  6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
      {"Xyz, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 19a4 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMX", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 31 Apr 1994 08:49:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseHttpDate(c.text), c.seconds);
  }
}

}  // namespace
}  // namespace lokka
