#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/cancel_token.h"
#include "common/json.h"

namespace lokka {

// One transfer or local copy as the page sees it.
struct TaskInfo {
  std::string id;
  std::string kind;  // "upload", "download", "copy" or "move"
  std::string title;
  int64_t done = 0;
  int64_t total = 0;
  std::string status = "active";  // "active", "done", "cancelled" or "error"
  std::string error;
  // Seconds a transfer waits before it tries again after a failure that may
  // pass; 0 while it is not waiting.
  int64_t retryIn = 0;

  bool operator==(const TaskInfo&) const = default;
};

// The cancel flag shared by a running task or backup and its worker, which
// hands it to every request so that a cancel also stops the one in flight.
using CancelBox = std::shared_ptr<CancelToken>;

Json taskJson(const TaskInfo& task);

}  // namespace lokka
