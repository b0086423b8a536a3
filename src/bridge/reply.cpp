/*
 * Holds the send function in one shared Once, so copies of a Reply share it. The first call takes
 * the function out with std::exchange, so later calls find nothing. If no call ever does,
 * destroying the last copy sends an interrupted error.
 */
#include "bridge/reply.h"

#include <utility>

#include "common/messages.h"

namespace lokka {

struct Reply::Once {
  explicit Once(Send s) : send(std::move(s)) {}
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  Send send;

  ~Once() {
    if (send) {
      send(Result<Json>(Error::failure(commonmessage::kInterrupted)));
    }
  }
};

Reply::Reply(Send send) : once_(std::make_shared<Once>(std::move(send))) {}

void Reply::operator()(Result<Json> outcome) const {
  if (auto send = std::exchange(once_->send, nullptr)) {
    send(std::move(outcome));
  }
}

}  // namespace lokka
