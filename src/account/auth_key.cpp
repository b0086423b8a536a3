/*
 * Derives the hub key with OpenSSL's PBKDF2, loaded at run time. ICU lower-cases the login for the
 * salt and puts the password into NFKC first. Two small helpers move text between UTF-8 and ICU
 * strings.
 */
#include "account/auth_key.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <array>

#include "common/hex.h"
#include "common/openssl_library.h"

namespace lokka {
namespace {

constexpr int kRounds = 200000;
constexpr std::size_t kKeyBytes = 32;
constexpr std::string_view kSaltPrefix = "usr-hash|";

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string nfkc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  // If ICU cannot supply the normalizer, or normalizing fails, the password bytes are used
  // unchanged, so a key is still derived.
  if (U_FAILURE(status)) {
    return std::string(text);
  }
  icu::UnicodeString normalized = normalizer->normalize(unicode(text), status);
  return U_FAILURE(status) ? std::string(text) : utf8(normalized);
}

}  // namespace

std::string unicodeLowerCase(std::string_view text) {
  icu::UnicodeString mapped = unicode(text);
  // The root locale makes the mapping identical whatever locale the process runs in.
  mapped.toLower(icu::Locale::getRoot());
  return utf8(mapped);
}

std::string authKey(std::string_view login, std::string_view password) {
  const std::string salt = std::string(kSaltPrefix) + unicodeLowerCase(login);
  const std::string secret = nfkc(password);
  // Without OpenSSL no request can be sent either (loadCurl() needs it), so
  // an empty key never leaves.
  const OpenSslLibrary* ssl = loadOpenSsl();
  std::array<unsigned char, kKeyBytes> key{};
  // Success is a return of exactly 1; no library or any other result gives an empty string rather
  // than a partial key.
  if (!ssl || ssl->PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                                     reinterpret_cast<const unsigned char*>(salt.data()),
                                     static_cast<int>(salt.size()), kRounds, ssl->EVP_sha256(),
                                     static_cast<int>(key.size()), key.data()) != 1) {
    return {};
  }
  std::string hex;
  // Each of the 32 bytes adds two lower-case digits, so byte 0x0a adds "0a" and the key is 64
  // characters long.
  for (unsigned char byte : key) {
    appendHex(hex, byte, HexCase::lower);
  }
  return hex;
}

}  // namespace lokka
