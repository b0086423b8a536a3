// The derived key against Python's own PBKDF2, NFKC and lower-casing, run at test time.
#include "account/auth_key.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cstdio>
#include <memory>

namespace lokka {
namespace {

std::string hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// The key as Python computes it; the texts travel as hex (after an "x", so that
// empty ones stay) so no shell or locale touches them.
std::string referenceKey(std::string_view login, std::string_view password) {
  const std::string command =
      "python3 -c 'import sys, hashlib, unicodedata\n"
      "login = bytes.fromhex(sys.argv[1][1:]).decode()\n"
      "password = bytes.fromhex(sys.argv[2][1:]).decode()\n"
      "salt = (\"usr-hash|\" + login.lower()).encode()\n"
      "secret = unicodedata.normalize(\"NFKC\", password).encode()\n"
      "print(hashlib.pbkdf2_hmac(\"sha256\", secret, salt, 200000, 32).hex())' " +
      std::string() + "x" + hex(login) + " x" + hex(password);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) {
    return "python3 did not start";
  }
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) {
    out += buffer;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
    out.pop_back();
  }
  return out;
}

TEST(AccountAuthKey, MatchesAnIndependentDerivation) {
  struct Case {
    const char* name;
    std::string login;
    std::string password;
  };
  const Case cases[] = {
      {"ASCII", "alice@example.com", "correct horse battery staple"},
      {"Cyrillic login with capitals", "Иван.ПЕТРОВ@Почта.рф", "пароль"},
      {"full-width digits in the password", "bob", "pass\xEF\xBC\x91\xEF\xBC\x92"},  // "pass１２"
      {"login with surrounding spaces", "  alice@example.com\t", "correct horse battery staple"},
      {"dotted capital I lower-cases to two code points", "\xC4\xB0STANBUL", "x"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = authKey(c.login, c.password);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key, referenceKey(c.login, c.password));
  }
}

TEST(AccountAuthKey, CaseAndCompatibilityFormsGiveOneKeyButSpacesDoNot) {
  const std::string key = authKey("Иван.ПЕТРОВ@Почта.рф", "pass12");
  EXPECT_EQ(authKey("иван.петров@почта.рф", "pass12"), key) << "letter case of the login";
  EXPECT_EQ(authKey("Иван.ПЕТРОВ@Почта.рф", "pass\xEF\xBC\x91\xEF\xBC\x92"), key) << "full-width digits";
  EXPECT_NE(authKey(" Иван.ПЕТРОВ@Почта.рф ", "pass12"), key) << "trimming is the caller's job";
  EXPECT_NE(authKey("Иван.ПЕТРОВ@Почта.рф", "Pass12"), key) << "the password keeps its case";
}

TEST(AccountAuthKey, LowerCasingIsFullAndTheSameInEveryLocale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr"), status);  // where "I" would lower to "ı"
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(unicodeLowerCase("ИВАН Petrov"), "иван petrov");
  EXPECT_EQ(unicodeLowerCase("\xC4\xB0"), "i\xCC\x87");  // İ → i + combining dot, not the Turkish "i"
  EXPECT_EQ(unicodeLowerCase("I"), "i");                 // not the Turkish dotless ı
}

}  // namespace
}  // namespace lokka
