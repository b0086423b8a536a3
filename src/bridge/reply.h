#pragma once

#include <functional>
#include <memory>

#include "common/json.h"
#include "common/result.h"

namespace lokka {

// The answer to one request: a value or an error text, sent exactly once.
// Copies share one answer; later calls are ignored. A request whose every copy
// is dropped unanswered (a lost completion) still gets an error, so the page
// never waits forever. Use and drop it on the main loop only.
class Reply {
 public:
  // Takes the outcome over: a large one (a listing) is handed on, never copied.
  using Send = std::function<void(Result<Json>)>;

  explicit Reply(Send send);

  void operator()(Result<Json> outcome) const;
  void value(Json value) const { (*this)(Result<Json>(std::move(value))); }
  void error(std::string text) const { (*this)(Result<Json>(Error::failure(std::move(text)))); }

 private:
  struct Once;
  std::shared_ptr<Once> once_;
};

}  // namespace lokka
