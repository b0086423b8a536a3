/*
 * Classifies an error by its transport kind and HTTP status; a 403 stops retries of that one
 * request but does not end the run.
 */
#include "backup/run_failure.h"

namespace lokka {

bool endsRun(const Error& error) {
  switch (error.transport) {
    case Error::Transport::certificate:
    case Error::Transport::cannotResolve:
    case Error::Transport::cannotConnect:
    case Error::Transport::timedOut:
      return true;
    default:
      break;
  }
  return error.httpStatus == 401 || error.httpStatus == 413 || error.httpStatus == 507;
}

bool endsAttempts(const Error& error) { return endsRun(error) || error.httpStatus == 403; }

}  // namespace lokka
