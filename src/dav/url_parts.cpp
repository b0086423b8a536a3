/*
 * Splits URL text into scheme, authority, lower-cased host and still-escaped path, with query and
 * fragment dropped, and rebuilds a typed server address from those parts. normalBaseUrl calls
 * splitUrl, which reads the host through hostOf, then escapes the path with encodedPath before
 * withoutDotSegments resolves it.
 */
#include "dav/url_parts.h"

#include <algorithm>
#include <vector>

#include "common/hex.h"

namespace lokka {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return hexValue(c) >= 0; }

// Length of a leading "scheme:", 0 when there is none.
size_t schemeLength(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) {
    return 0;
  }
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') {
      return i;
    }
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
      return 0;
    }
  }
  return 0;
}

std::string hostOf(std::string_view authority) {
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (host.starts_with('[')) {
    host = host.substr(1, host.find(']') == std::string_view::npos ? host.size() - 1 : host.find(']') - 1);
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  std::string out(host);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A path character that may stand unescaped (RFC 3986 pchar and "/").
bool keepsAsIs(char c) {
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/";
  return isAlpha(c) || isDigit(c) || kAllowed.find(c) != std::string_view::npos;
}

std::string encodedPath(std::string_view path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    // A "%" is kept only before two hex digits, so "%41" stays while "%zz" has its "%" escaped;
    // every other disallowed byte is escaped on its own.
    if (keepsAsIs(c) || (c == '%' && i + 2 < path.size() && isHex(path[i + 1]) && isHex(path[i + 2]))) {
      out.push_back(c);
    } else {
      appendPercentEncoded(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

// RFC 3986 remove_dot_segments on literal "." and ".." segments.
std::string withoutDotSegments(std::string_view path) {
  // Segments follow a leading "/"; "." drops out and ".." removes the last kept one, never
  // climbing above the root. A final dot segment leaves a trailing slash: "/a/b/../c/." gives
  // "/a/c/", and "/a/.." gives "/". Inner empty segments stay, and relative input gains a leading
  // "/".
  std::vector<std::string_view> kept;
  bool endsAsFolder = path.ends_with('/');
  size_t start = path.starts_with('/') ? 1 : 0;
  while (start <= path.size()) {
    size_t slash = std::min(path.find('/', start), path.size());
    std::string_view segment = path.substr(start, slash - start);
    bool last = slash == path.size();
    if (segment == "." || segment == "..") {
      if (segment == ".." && !kept.empty()) {
        kept.pop_back();
      }
      endsAsFolder = endsAsFolder || last;
    } else if (!last || !segment.empty()) {
      kept.push_back(segment);
    }
    start = slash + 1;
  }
  std::string out;
  for (auto segment : kept) {
    out += '/';
    out += segment;
  }
  if (endsAsFolder || (out.empty() && !path.empty())) {
    out += '/';
  }
  return out;
}

}  // namespace

UrlParts splitUrl(std::string_view text) {
  UrlParts parts;
  text = text.substr(0, std::min(text.find('#'), text.size()));
  text = text.substr(0, std::min(text.find('?'), text.size()));
  if (size_t length = schemeLength(text)) {
    parts.scheme = std::string(text.substr(0, length));
    text.remove_prefix(length + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    size_t end = std::min(text.find('/'), text.size());
    parts.authority = std::string(text.substr(0, end));
    parts.host = hostOf(parts.authority);
    text.remove_prefix(end);
  }
  parts.path = std::string(text);
  return parts;
}

std::string normalBaseUrl(std::string_view text) {
  UrlParts parts = splitUrl(text);
  if (parts.scheme.empty() || parts.host.empty()) {
    return std::string(text);
  }
  // Scheme and authority stay as written; an empty path is not turned into "/".
  std::string path = parts.path.empty() ? std::string() : withoutDotSegments(encodedPath(parts.path));
  return parts.scheme + "://" + parts.authority + path;
}

}  // namespace lokka
