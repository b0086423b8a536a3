#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/main_loop_only.h"

namespace lokka {

// Large bridge answers, kept for the page to fetch over the app scheme
// ("/answer/<id>/<part>") instead of being handed over in the reply: WebKit
// copies a reply's string twice on the main loop (14 MB took a quarter of a
// second). The page fetches the parts one after another, so that the
// window's other answers pass between them rather than queue behind
// megabytes. Parts are views into the one text, never copies. Each is given
// out once, under an id that cannot be guessed. The oldest answers go first
// beyond a bound, so a page that stops fetching cannot grow the store
// without end. Main loop only.
class HeldAnswers {
 public:
  static constexpr std::size_t kMaxHeld = 16;
  static constexpr std::size_t kPartSize = std::size_t{1} << 20;

  struct Held {
    std::string id;
    std::size_t parts = 0;
  };
  // Bytes of an answer's text, kept alive by `owner`.
  struct Part {
    std::shared_ptr<const void> owner;
    std::string_view bytes;
  };

  HeldAnswers() = default;
  HeldAnswers(const HeldAnswers&) = delete;
  HeldAnswers& operator=(const HeldAnswers&) = delete;

  // Keeps `text` (alive as long as `owner` is), cut into parts of kPartSize
  // bytes: a character may be cut in two, so the page joins the parts'
  // bytes before it decodes them.
  Held hold(std::shared_ptr<const void> owner, std::string_view text);
  // Part `part` of the answer kept under `id`, then forgotten; the answer is
  // forgotten with its last part. Nothing when no such part is kept.
  std::optional<Part> take(const std::string& id, std::size_t part);
  // Forgets every answer: a new page will not ask for the old one's.
  void clear();

  std::size_t size() const {
    loopOnly_.check();
    return held_.size();
  }

 private:
  struct Answer {
    std::string id;
    std::shared_ptr<const void> owner;
    std::string_view text;
    std::vector<bool> taken;
    std::size_t left = 0;
  };

  MainLoopOnly loopOnly_;
  std::deque<Answer> held_;  // oldest first
};

}  // namespace lokka
