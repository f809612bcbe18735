#pragma once

// Cooperative cancellation shared by one detached task and everything it awaits.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vyr::tasks {

class CancellationState {
  public:
    using Id = std::uint64_t;

    bool isCancelled() const noexcept { return cancelled.load(std::memory_order_acquire); }

    // Sets the flag (readable from any thread) and runs the registered callbacks once, in
    // registration order. Call it on the task's loop thread.
    void cancel();

    // Registers a callback for cancel(). Returns 0, storing nothing, when already cancelled.
    Id add(std::function<void()> callback);
    void remove(Id id);

  private:
    std::atomic<bool> cancelled{false};
    std::vector<std::pair<Id, std::function<void()>>> callbacks;
    Id nextId = 1;
};

// Removes its callback when destroyed, so a callback never outlives the awaiter that set it.
class CancellationRegistration {
  public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<CancellationState> state, CancellationState::Id id)
        : state(std::move(state)), id(id) {}
    CancellationRegistration(CancellationRegistration&& other) noexcept
        : state(std::move(other.state)), id(std::exchange(other.id, 0)) {}
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept {
        if (this != &other) {
            reset();
            state = std::move(other.state);
            id = std::exchange(other.id, 0);
        }
        return *this;
    }
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration() { reset(); }

    void reset();

  private:
    std::weak_ptr<CancellationState> state;
    CancellationState::Id id = 0;
};

// A read-only view of a task's cancellation. A default token is never cancelled.
class CancellationToken {
  public:
    CancellationToken() = default;
    explicit CancellationToken(std::shared_ptr<CancellationState> state) : state(std::move(state)) {}

    bool isCancelled() const noexcept { return state && state->isCancelled(); }

    // Runs `callback` on the loop thread when the task is cancelled. Returns an empty
    // registration, storing nothing, when there is no state or it is already cancelled.
    CancellationRegistration onCancel(std::function<void()> callback) const;

  private:
    std::shared_ptr<CancellationState> state;
};

} // namespace vyr::tasks
