/*
 * Gives each libcurl resource a unique_ptr type whose deleter calls the matching libcurl free
 * function through curl(). Handles, lists, URLs and texts are then released when they leave scope.
 * curl() requires that loadCurl() has already succeeded, so these pointers may only hold resources
 * made after that.
 */
#pragma once

#include <memory>

#include "common/curl_library.h"

namespace lokka {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl().easy_cleanup(handle); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const { curl().multi_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl().url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl().free(text); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

}  // namespace lokka
