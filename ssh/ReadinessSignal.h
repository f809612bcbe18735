#pragma once

#include "platform/tasks/Continuation.h"
#include "platform/tasks/Task.h"

#include <exception>
#include <memory>
#include <optional>

namespace vyr::ssh {

// How a new shell's terminal task tells its connectOnce() that the shell is open: ready, ended
// (the terminal ended without an error before its body ran) or failed (with the terminal's
// error). The first outcome counts; later ones are ignored. Main thread only.
class ReadinessSignal {
  public:
    enum class Kind { ready, ended, failed };
    struct Outcome {
        Kind kind;
        std::exception_ptr error;
    };

    void signal(Outcome outcome);

    // Waits for the first outcome; a cancelled waiting task sees `ended`.
    tasks::Task<Outcome> wait();

    // Waits until wait() has given its outcome and its task has acted on it (a later turn of
    // the loop), or until the waiting task is cancelled. A shell that ends at once must not
    // settle its end before the waiter has made it live.
    tasks::Task<void> taken();

  private:
    struct State {
        std::optional<Outcome> outcome;
        std::optional<tasks::Continuation<void>> waiter;
        bool taken = false;
        std::optional<tasks::Continuation<void>> takenWaiter;
    };
    static void markTaken(State& state);
    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace vyr::ssh
