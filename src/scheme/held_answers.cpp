/*
 * Answers wait in a deque, oldest first, at most kMaxHeld of them, each under an id from
 * randomUuid with one taken flag per part. `take` gives out each part once, as a view kept alive
 * by a copy of the owner, and drops the answer after its last part.
 */
#include "scheme/held_answers.h"

#include <algorithm>
#include <utility>

#include "platform/random_id.h"

namespace lokka {

HeldAnswers::Held HeldAnswers::hold(std::shared_ptr<const void> owner, std::string_view text) {
  loopOnly_.check();
  // At the bound the oldest answer goes, even with parts not yet taken.
  if (held_.size() >= kMaxHeld) {
    held_.pop_front();
  }
  // An empty text is one empty part.
  const std::size_t parts = std::max<std::size_t>(1, (text.size() + kPartSize - 1) / kPartSize);
  // Parts round up: a 2.5 MiB text gives 3 parts, the last 0.5 MiB.
  Answer answer{randomUuid(), std::move(owner), text, std::vector<bool>(parts, false), parts};
  Held held{answer.id, parts};
  held_.push_back(std::move(answer));
  return held;
}

std::optional<HeldAnswers::Part> HeldAnswers::take(const std::string& id, std::size_t part) {
  loopOnly_.check();
  auto found =
      std::find_if(held_.begin(), held_.end(), [&id](const Answer& answer) { return answer.id == id; });
  if (found == held_.end() || part >= found->taken.size() || found->taken[part]) {
    return std::nullopt;
  }
  found->taken[part] = true;
  // substr stops at the text's end, so the last part may be shorter; built before the erase below.
  Part given{found->owner, found->text.substr(part * kPartSize, kPartSize)};
  if (--found->left == 0) {
    held_.erase(found);
  }
  return given;
}

void HeldAnswers::clear() {
  loopOnly_.check();
  held_.clear();
}

}  // namespace lokka
