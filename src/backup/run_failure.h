#pragma once

#include "common/error.h"

namespace lokka {

// A failure after which a run starts nothing new: the server or the account
// is unusable as a whole, so every other file would meet it too (the login
// refused, the server full, its certificate refused, no such host, no answer).
bool endsRun(const Error& error);

// Another attempt of the same request would meet the same answer.
bool endsAttempts(const Error& error);

}  // namespace lokka
