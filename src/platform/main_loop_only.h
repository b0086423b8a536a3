#pragma once

#include <source_location>
#include <thread>

namespace lokka {

// The proof that a "main loop only" object is used where it lives: the thread
// that made it, which runs the loop. A call from a worker would race with the
// loop unseen (ThreadSanitizer only sees the races a test happens to hit), so
// every build checks it; the cost is one comparison of thread ids.
class MainLoopOnly {
 public:
  MainLoopOnly() : thread_(std::this_thread::get_id()) {}

  // At the entry of each public method of the owner.
  void check(std::source_location where = std::source_location::current()) const {
    if (std::this_thread::get_id() != thread_) [[unlikely]] {
      offLoop(where);
    }
  }

  // What a call from another thread does: by default it names the caller and
  // aborts. Tests put their own in to see a call caught; gives the one before.
  using Handler = void (*)(const std::source_location& where);
  static Handler setHandler(Handler handler);

 private:
  static void offLoop(const std::source_location& where);

  std::thread::id thread_;
};

}  // namespace lokka
