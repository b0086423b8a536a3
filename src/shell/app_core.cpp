#include "shell/app_core.h"

#include <utility>

namespace lokka {

namespace {

constexpr std::chrono::milliseconds kWindDownCheck{20};

}  // namespace

AppCore::AppCore(const Environment& environment, EngineServices services, Desktop& desktop)
    : loop_(services.loop), engine_(environment, services), desktop_(desktop) {}

AppCore::~AppCore() { pending_->lastAnswered = nullptr; }

void AppCore::start(BridgeHost& host) {
  loopOnly_.check();
  bridge_.emplace(engine_, desktop_, host);
  engine_.changed = [this] { bridge_->emit("state", engine_.snapshot()); };
  engine_.start();
}

void AppCore::emit(const std::string& name, const Json& payload) {
  loopOnly_.check();
  if (bridge_ && !stopping_) {
    bridge_->emit(name, payload);
  }
}

void AppCore::handle(const Json& message, Reply reply) {
  loopOnly_.check();
  if (stopping_ || !bridge_) {
    return;
  }
  ++pending_->unanswered;
  bridge_->handle(message, Reply([pending = pending_, reply = std::move(reply)](Result<Json> outcome) {
                    --pending->unanswered;
                    reply(std::move(outcome));
                    if (pending->unanswered == 0 && pending->lastAnswered) {
                      auto last = pending->lastAnswered;  // the call clears the original
                      last();
                    }
                  }));
}

bool AppCore::busy() const { return engine_.running() || pending_->unanswered > 0; }

void AppCore::shutDown(std::function<void()> finished, std::chrono::milliseconds bound) {
  loopOnly_.check();
  if (stopping_) {
    return;
  }
  stopping_ = true;
  engine_.stop();
  // Checked on the loop rather than waited for: the workers' last reports
  // and clean-ups come through it. One that ignores the cancel is not waited
  // for past the bound.
  if (!busy()) {
    finished();
    return;
  }
  finished_ = std::move(finished);
  deadline_ = std::chrono::steady_clock::now() + bound;
  // A script that sends one request and closes its end waits for the answer
  // and then for the process: the last answer ends the quit at once, not at
  // the next check.
  pending_->lastAnswered = [this] { checkWindDown(); };
  windDown_ = loop_.every(kWindDownCheck, [this] { checkWindDown(); });
}

void AppCore::checkWindDown() {
  if (!finished_ || (busy() && std::chrono::steady_clock::now() < deadline_)) {
    return;
  }
  auto done = std::exchange(finished_, nullptr);
  pending_->lastAnswered = nullptr;
  windDown_.reset();  // may destroy the calling closure: only locals from here on
  done();
}

}  // namespace lokka
