#pragma once

// An unbounded stream of events with one consumer.
//
// yield() never blocks and may be called from any thread; events are delivered in the order
// yielded. finish() lets the consumer drain what was yielded, then next() gives none. A consumer
// whose task is cancelled sees the stream end: next() gives none from then on.

#include "platform/tasks/MainLoop.h"
#include "platform/tasks/Task.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace vyr::tasks {

template <typename T> class AsyncStream {
    struct State {
        std::mutex mutex;
        std::deque<T> events;
        bool finished = false;
        std::coroutine_handle<> waiter;
        GRef<GMainContext> loop;
    };

  public:
    AsyncStream() = default;

    // Ignored after finish().
    void yield(T event) const {
        wake([&] {
            if (!state->finished)
                state->events.push_back(std::move(event));
        });
    }
    void finish() const {
        wake([&] { state->finished = true; });
    }

    class NextAwaiter {
      public:
        explicit NextAwaiter(std::shared_ptr<State> state) : state(std::move(state)) {}

        bool await_ready() const noexcept { return false; }
        template <TaskPromise P> bool await_suspend(std::coroutine_handle<P> self) {
            token = tokenOf(self.promise().context);
            if (token.isCancelled())
                return false;
            {
                std::lock_guard lock(state->mutex);
                if (!state->events.empty() || state->finished)
                    return false;
                state->waiter = self;
                state->loop = loopOf(self.promise().context);
            }
            registration = token.onCancel([s = state, self] {
                std::lock_guard lock(s->mutex);
                if (s->waiter == self) {
                    s->waiter = nullptr;
                    post(s->loop.get(), [self] { self.resume(); });
                }
            });
            return true;
        }
        std::optional<T> await_resume() {
            registration.reset();
            if (token.isCancelled())
                return std::nullopt;
            std::lock_guard lock(state->mutex);
            if (state->events.empty())
                return std::nullopt;
            T event = std::move(state->events.front());
            state->events.pop_front();
            return event;
        }

      private:
        std::shared_ptr<State> state;
        CancellationToken token;
        CancellationRegistration registration;
    };

    // co_await stream.next() gives the next event, or none when the stream has ended.
    NextAwaiter next() const { return NextAwaiter(state); }

  private:
    template <typename F> void wake(F change) const {
        std::lock_guard lock(state->mutex);
        change();
        if (auto waiter = std::exchange(state->waiter, nullptr))
            post(state->loop.get(), [waiter] { waiter.resume(); });
    }

    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace vyr::tasks
