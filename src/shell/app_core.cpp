#include "shell/app_core.h"

namespace lokka {

namespace {

constexpr std::chrono::milliseconds kWindDownCheck{20};

}  // namespace

AppCore::AppCore(const Environment& environment, EngineServices services, Desktop& desktop)
    : loop_(services.loop), engine_(environment, services), desktop_(desktop) {}

void AppCore::start(BridgeHost& host) {
  bridge_.emplace(engine_, desktop_, host);
  engine_.changed = [this] { bridge_->emit("state", engine_.snapshot()); };
  engine_.start();
}

void AppCore::handle(const Json& message, Reply reply) {
  if (stopping_ || !bridge_) {
    return;
  }
  ++*unanswered_;
  bridge_->handle(message,
                  Reply([unanswered = unanswered_, reply = std::move(reply)](const Result<Json>& outcome) {
                    --*unanswered;
                    reply(outcome);
                  }));
}

bool AppCore::busy() const { return engine_.running() || *unanswered_ > 0; }

void AppCore::shutDown(std::function<void()> finished, std::chrono::milliseconds bound) {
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
  const auto deadline = std::chrono::steady_clock::now() + bound;
  windDown_ = loop_.every(kWindDownCheck, [this, deadline, finished = std::move(finished)] {
    if (busy() && std::chrono::steady_clock::now() < deadline) {
      return;
    }
    auto done = finished;
    windDown_.reset();  // destroys this very closure: only locals from here on
    done();
  });
}

}  // namespace lokka
