#pragma once

#include <string>
#include <string_view>

namespace lokka {

// A URL or a path reference split as RFC 3986 reads it, text left as written.
struct UrlParts {
  std::string scheme;     // "" for a reference without one
  std::string authority;  // user info, host and port; "" when there is none
  std::string host;       // lower case, without brackets, user info or port
  std::string path;       // still percent-encoded; no query or fragment
};

UrlParts splitUrl(std::string_view text);

// The server address the user typed, made fit for requests: its path
// percent-encoded where it needs it (spaces, non-ASCII letters, a "%" that
// starts no escape; escapes already written are kept), "." and ".." segments
// resolved, query and fragment dropped. Text without a scheme and a host
// comes back unchanged, for the caller to refuse.
std::string normalBaseUrl(std::string_view text);

}  // namespace lokka
