#pragma once

#include <string>
#include <vector>

namespace lokka::test {

// A WebDAV 207 body made of the given <response> elements, for scripted servers.
inline std::string multistatus(const std::vector<std::string>& responses) {
  std::string body = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">";
  for (const auto& response : responses) {
    body += response;
  }
  return body + "</d:multistatus>";
}

// One <response> for `href`; `extra` is added inside its <prop>.
inline std::string propfindResponse(const std::string& href, bool dir = false,
                                    const std::string& extra = {}) {
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:resourcetype>" +
         (dir ? "<d:collection/>" : "") + "</d:resourcetype>" + extra + "</d:prop></d:propstat></d:response>";
}

}  // namespace lokka::test
