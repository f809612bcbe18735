#pragma once

#include <cstddef>
#include <cstdint>

namespace vyr::web {

// Flow control of a shell page's terminal output: counts the bytes handed to the page that its
// terminal has not yet acknowledged as written, and says when the shell must be held back (above
// the high-water mark) and when it may go on (at or below the low-water mark).
class ShellOutputFlow {
  public:
    // What is held also delays a Ctrl+C (the terminal writes it all first) and weighs on the web
    // process. Measured: 3 MiB and 2 MiB gave a sixth more throughput but brought the web
    // process's peak to its limit; these keep it well under.
    static constexpr std::size_t kHighWater = 1u << 20;
    static constexpr std::size_t kLowWater = 512u << 10;

    ShellOutputFlow(std::size_t highWater = kHighWater, std::size_t lowWater = kLowWater)
        : highWater(highWater), lowWater(lowWater) {}

    // Each gives true when the held-back state changed.
    bool sent(std::size_t bytes);
    // More than is outstanding counts as everything: a page cannot acknowledge ahead.
    bool acknowledged(std::uint64_t bytes);
    // Nothing will acknowledge what is outstanding any more.
    bool forget();

    bool heldBack() const { return held; }
    std::size_t outstanding() const { return unacknowledged; }

  private:
    bool update();

    std::size_t highWater;
    std::size_t lowWater;
    std::size_t unacknowledged = 0;
    bool held = false;
};

} // namespace vyr::web
