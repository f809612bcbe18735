#pragma once

// Detached tasks bound to a main loop.

#include "platform/tasks/Task.h"

#include <exception>
#include <memory>

namespace vyr::tasks {

// A handle on a detached task. Copies share the task; dropping every handle neither cancels
// nor stops the task, which runs to its end.
class TaskHandle {
  public:
    struct State {
        std::shared_ptr<TaskContext> context;
        bool finished = false;
        std::exception_ptr error;
    };

    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<State> state) : state(std::move(state)) {}

    // Requests cancellation: the task sees it through its token, and what it awaits
    // (sleeps, stream reads, continuations with a cancel handler) ends early. Loop thread only.
    void cancel() const;
    bool isCancelled() const;
    bool isFinished() const;
    // The exception that ended the task, if any.
    std::exception_ptr error() const;
    explicit operator bool() const { return state != nullptr; }

  private:
    std::shared_ptr<State> state;
};

// Starts `task` on a later iteration of this thread's main loop (the thread-default context),
// with a cancellation of its own. The frame frees itself when the task ends.
TaskHandle startTask(Task<void> task);

} // namespace vyr::tasks
