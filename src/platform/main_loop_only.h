#pragma once

#include <thread>

namespace lokka {

// The proof that a "main loop only" object is used where it lives: the thread
// that made it, which runs the loop. A call from a worker would race with the
// loop unseen (ThreadSanitizer only sees the races a test happens to hit), so
// every build checks it; the cost is one comparison of thread ids.
class MainLoopOnly {
 public:
  MainLoopOnly() : thread_(std::this_thread::get_id()) {}

  // Where a check was made; the builtins rather than std::source_location,
  // which clang 14 (the fuzz build's) cannot give with this standard library.
  struct CallSite {
    const char* file;
    unsigned line;
    const char* function;
  };

  // At the entry of each public method of the owner.
  void check(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
             const char* function = __builtin_FUNCTION()) const {
    if (std::this_thread::get_id() != thread_) [[unlikely]] {
      offLoop({file, line, function});
    }
  }

  // What a call from another thread does: by default it names the caller and
  // aborts. Tests put their own in to see a call caught; gives the one before.
  using Handler = void (*)(const CallSite& where);
  static Handler setHandler(Handler handler);

 private:
  static void offLoop(const CallSite& where);

  std::thread::id thread_;
};

}  // namespace lokka
