#include "account/hub_client.h"

#include <algorithm>
#include <memory>

#include "account/auth_key.h"
#include "account/messages.h"
#include "common/curl_handles.h"
#include "common/curl_request.h"
#include "common/openssl_library.h"
#include "common/transport_kind.h"

namespace lokka {

namespace {

constexpr long kTimeoutSeconds = 30;
constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;
constexpr int kMaxAnswerDepth = 64;
constexpr std::size_t kMaxAnswerValues = 100000;

// What decides on the hub's certificate for one request; curl holds its address.
struct TlsRule {
  std::string pin;   // lower-case, or "" for the system's trust
  std::string host;  // the host the system's trust checks the certificate against
};

// With a pin the leaf's fingerprint alone decides: the chain, the names and
// the dates are not looked at, as a pinned self-signed hub needs.
int verifyPinnedLeaf(X509_STORE_CTX* store, void* argument) {
  const auto* rule = static_cast<const TlsRule*>(argument);
  X509* leaf = openssl().X509_STORE_CTX_get0_cert(store);
  if (leaf && !rule->pin.empty() && certificateFingerprint(leaf) == rule->pin) {
    openssl().X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  openssl().X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

CURLcode installTlsRule(CURL*, void* sslContext, void* argument) {
  const OpenSslLibrary& ssl = openssl();
  auto* context = static_cast<SSL_CTX*>(sslContext);
  const auto* rule = static_cast<const TlsRule*>(argument);
  ssl.SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
  ssl.SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  if (!rule->pin.empty()) {
    ssl.SSL_CTX_set_cert_verify_callback(context, verifyPinnedLeaf, argument);
    return CURLE_OK;
  }
  if (ssl.SSL_CTX_set_default_verify_paths(context) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  X509_VERIFY_PARAM* param = ssl.SSL_CTX_get0_param(context);
  // An IP literal must match an IP address entry, a name a DNS entry.
  if (rule->host.empty() ||
      (ssl.X509_VERIFY_PARAM_set1_ip_asc(param, rule->host.c_str()) != 1 &&
       ssl.X509_VERIFY_PARAM_set1_host(param, rule->host.c_str(), rule->host.size()) != 1)) {
    return CURLE_SSL_CONNECT_ERROR;
  }
  return CURLE_OK;
}

std::string hostOf(const std::string& url) {
  CurlUrl parsed(curl().url());
  char* host = nullptr;
  if (!parsed || curl().url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl().url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return {};
  }
  std::string text = host;
  curl().free(host);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::optional<Json> parsedAnswer(const std::string& body) {
  return parseJson(body, kMaxAnswerDepth, kMaxAnswerValues);
}

// A JSON text body that is not an object counts as an empty object.
Json answerObject(const std::string& body) {
  auto parsed = parsedAnswer(body);
  return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

std::string textMember(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Dot segments, even encoded ones, would lead a path under "/v1/sync/" to any other.
bool allowedRawPath(std::string_view path) {
  if (path != "/v1/logout" && !path.starts_with("/v1/sync/")) {
    return false;
  }
  std::string lowered = lowerAscii(std::string(path));
  if (lowered.find("%2e") != std::string::npos || lowered.find_first_of("?#\\") != std::string::npos) {
    return false;
  }
  size_t start = 0;
  while (start <= lowered.size()) {
    size_t end = lowered.find('/', start);
    if (end == std::string::npos) {
      end = lowered.size();
    }
    std::string_view segment(lowered.data() + start, end - start);
    if (segment == "." || segment == "..") {
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

Result<Json> hubOutcome(int status, std::string_view path, const Json& answer) {
  namespace m = accountmessage;
  if (status == 401) {
    const char* text = path == "/v1/auth/login"       ? m::kWrongLogin
                       : path.starts_with("/v1/auth") ? m::kCodeRejected
                                                      : m::kSignInAgain;
    return Error::refusedStatus(status, text);
  }
  if (status == 403 && path == "/v1/auth/register") {
    return Error::refusedStatus(status, m::kWrongInvite);
  }
  if (status == 409) {
    return Error::refusedStatus(status, m::kLoginTaken);
  }
  if (status == 429) {
    return Error::refusedStatus(status, m::kTooManyAttempts);
  }
  if (status >= 200 && status <= 299) {
    return answer.is_object() ? answer : Json::object();
  }
  // The hub's own words when it gives some; an empty text would tell the user nothing.
  std::string text = answer.is_object() ? textMember(answer, "error") : std::string();
  if (text.empty()) {
    text = m::kServerAnswered + std::to_string(status);
  }
  return Error::refusedStatus(status, std::move(text));
}

struct HubClient::Exchange {
  std::string method;
  std::string path;
  std::optional<std::string> body;
  bool json = false;  // whether the request says its body is JSON

  int status = 0;
  std::string answer;
  bool answerTooLarge = false;
  CURLcode code = CURLE_OK;
  long osErrno = 0;

  // CURLOPT_WRITEFUNCTION with the exchange as its data.
  static size_t collect(char* data, size_t size, size_t count, void* target) {
    auto& exchange = *static_cast<Exchange*>(target);
    const size_t bytes = size * count;
    if (exchange.answer.size() + bytes > kMaxAnswerBytes) {
      exchange.answerTooLarge = true;
      return 0;  // aborts the transfer
    }
    exchange.answer.append(data, bytes);
    return bytes;
  }

  // The kind of a failed send: the shared table, read with what the hub's
  // own rules imply. Only https goes, so a protocol refused is the
  // address's; the certificate check is strict, so a failed verification is
  // the certificate's refusal.
  Error::Transport transport() const {
    if (answerTooLarge) {
      return Error::Transport::badAnswer;
    }
    switch (code) {
      case CURLE_UNSUPPORTED_PROTOCOL:
        return Error::Transport::badAddress;
      case CURLE_PEER_FAILED_VERIFICATION:
        return Error::Transport::certificate;
      default:
        return transportKind(code, static_cast<int>(osErrno));
    }
  }
};

HubClient::HubClient(std::string base, std::string pin, std::string token)
    : base_(std::move(base)), pin_(lowerAscii(std::move(pin))), token_(std::move(token)) {
  // Paths start with "/": an address written with a closing slash would
  // otherwise ask for "//v1/…", which a hub need not know.
  while (base_.ends_with('/')) {
    base_.pop_back();
  }
}

bool HubClient::send(Exchange& exchange) const {
  if (!loadCurl()) {
    exchange.code = CURLE_FAILED_INIT;
    return false;
  }
  CurlEasy easy(curl().easy_init());
  if (!easy) {
    exchange.code = CURLE_FAILED_INIT;
    return false;
  }
  const std::string url = base_ + exchange.path;
  TlsRule rule{pin_, hostOf(url)};
  RequestHeaders headers;
  // The token is the hub's text: one with a line break or another control
  // character would add headers of its own, so it is not sent at all.
  const bool plainToken =
      std::none_of(token_.begin(), token_.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  if (!token_.empty() && plainToken) {
    headers.add("Authorization: Bearer " + token_);
  }
  // "Content-Type:" with no value keeps curl from adding its form type to a POST.
  headers.add(exchange.json ? "Content-Type: application/json" : "Content-Type:");

  CURL* handle = easy.get();
  configureRequest(handle,
                   RequestRules{
                       .url = url,
                       // The token and the derived key never travel in the clear.
                       .protocols = "https",
                       // A redirect is the hub's answer, not a place to carry the token or the key to.
                       .followRedirects = false,
                       .pathAsIs = true,
                       .totalTimeoutSeconds = kTimeoutSeconds,
                       .sendBodyAtOnce = true,
                       .tlsCheck = installTlsRule,
                       .tlsCheckData = &rule,
                   },
                   headers);
  curl().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
  curl().easy_setopt(handle, CURLOPT_WRITEFUNCTION, Exchange::collect);
  curl().easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  if (exchange.body || exchange.method == "POST") {
    const std::string& body = exchange.body ? *exchange.body : std::string();
    curl().easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl().easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  exchange.code = curl().easy_perform(handle);
  if (exchange.code != CURLE_OK) {
    curl().easy_getinfo(handle, CURLINFO_OS_ERRNO, &exchange.osErrno);
    return false;
  }
  long status = 0;
  curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  exchange.status = static_cast<int>(status);
  return true;
}

Result<Json> HubClient::call(std::string_view method, std::string_view path,
                             const std::optional<Json>& body) const {
  Exchange exchange{std::string(method), std::string(path)};
  if (body) {
    exchange.body = dumpJson(*body);
    exchange.json = true;
  }
  if (!send(exchange)) {
    return Error::transportFailure(exchange.transport(), accountmessage::kNoConnection);
  }
  return hubOutcome(exchange.status, path, answerObject(exchange.answer));
}

Result<HubSession> HubClient::signIn(std::string_view path, Json body) const {
  auto answer = call("POST", path, body);
  if (!answer) {
    return answer.error();
  }
  return HubSession{textMember(answer.value(), "token"), textMember(answer.value(), "email")};
}

Result<HubSession> HubClient::registerAccount(std::string_view login, std::string_view password,
                                              std::string_view invite, std::string_view device) const {
  return signIn("/v1/auth/register", {{"login", unicodeLowerCase(login)},
                                      {"password", authKey(login, password)},
                                      {"invite", invite},
                                      {"device", device}});
}

Result<HubSession> HubClient::login(std::string_view login, std::string_view password,
                                    std::string_view device) const {
  return signIn(
      "/v1/auth/login",
      {{"login", unicodeLowerCase(login)}, {"password", authKey(login, password)}, {"device", device}});
}

HubAnswer HubClient::raw(std::string_view method, std::string_view path,
                         const std::optional<Json>& body) const {
  if (!allowedRawPath(path)) {
    return {400, {{"error", "not allowed"}}};
  }
  Exchange exchange{std::string(method), std::string(path)};
  if (body) {
    exchange.json = true;
    if (!body->is_null()) {
      exchange.body = dumpJson(*body);
    }
  }
  if (!send(exchange)) {
    return {0, {{"error", accountmessage::kNoConnection}}};
  }
  auto parsed = parsedAnswer(exchange.answer);
  return {exchange.status, parsed ? std::move(*parsed) : Json::object()};
}

}  // namespace lokka
