#pragma once

#include "common/result.h"

namespace lokka::test {

// The error of a result that should have failed. A success reads as an error
// that no check expects, so a table row can EXPECT on it and go on.
template <class T>
Error errorOf(const Result<T>& result) {
  return result.ok() ? Error::failure("(no error: the call succeeded)") : result.error();
}

}  // namespace lokka::test
