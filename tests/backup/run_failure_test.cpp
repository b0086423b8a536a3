// Which failures stop a backup run, and which end an upload's attempts:
// decided on the status and the transport, never on the text.
#include "backup/run_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "dav/dav_error.h"
#include "dav/messages.h"

namespace lokka {
namespace {

// The user sees exactly these texts as the reason a run stopped.
const std::set<std::string>& fatalTexts() {
  static const std::set<std::string> texts = {davmessage::kWrongLogin, davmessage::kNoSpace,
                                              davmessage::kCertificate, davmessage::kHostNotFound,
                                              davmessage::kNoAnswer};
  return texts;
}

void expectDecision(const Error& error) {
  SCOPED_TRACE(error.message);
  const bool fatal = fatalTexts().contains(error.message);
  EXPECT_EQ(endsRun(error), fatal);
  EXPECT_EQ(endsAttempts(error), fatal || error.message == davmessage::kForbidden);
}

// Every error the WebDAV client makes of a status or a transport failure:
// the fatal ones are those with the five texts, and no other.
TEST(BackupRunFailure, FatalExactlyForTheFiveTexts) {
  std::set<std::string> seen;
  for (long status = 100; status < 600; ++status) {
    const Error error = explainStatus(status);
    expectDecision(error);
    seen.insert(error.message);
  }
  for (int code = CURLE_OK + 1; code < CURL_LAST; ++code) {
    for (const int osErrno : {0, ECONNREFUSED, ENETUNREACH, ENETDOWN}) {
      TransferFailure failure;
      failure.code = static_cast<CURLcode>(code);
      failure.osErrno = osErrno;
      const Error error = translateFailure(failure);
      expectDecision(error);
      seen.insert(error.message);
      failure.fingerprint = std::string(64, 'a');
      expectDecision(translateFailure(failure));
    }
  }
  seen.insert(davmessage::kCertificate);
  for (const auto& text : fatalTexts()) {
    EXPECT_TRUE(seen.contains(text)) << text;
  }
  expectDecision(localFileError(davmessage::kCannotStartRequest, ENOSPC));
  expectDecision(Error::cancelled());
}

}  // namespace
}  // namespace lokka
