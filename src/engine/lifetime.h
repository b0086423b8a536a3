#pragma once

#include <memory>
#include <utility>

namespace lokka {

// Guards the main-loop end of background work: a callback wrapped by `guard`
// does nothing once the owner of this Lifetime is gone.
class Lifetime {
 public:
  template <class F>
  auto guard(F callback) const {
    return [weak = std::weak_ptr<int>(token_), callback = std::move(callback)](auto&&... args) mutable {
      if (weak.lock()) {
        callback(std::forward<decltype(args)>(args)...);
      }
    };
  }

  // For work that keeps its own check: lapses when the owner is gone.
  std::weak_ptr<int> watch() const { return token_; }

 private:
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

}  // namespace lokka
