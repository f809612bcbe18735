#pragma once

// A FIFO where a file is expected, and a guard that a reader of it does not block.

#include "tests/support/HangGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyr::testing {

inline void makeFifo(const std::filesystem::path& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

// Runs `read` on a thread of its own and gives its result. A read still blocked after `limit` (a
// hang guard, multiplied by the tests' patience) is
// a failure of the test; the FIFO is then opened for writing and closed again, so that the reader
// sees its end and the test goes on.
template <typename F>
auto readWithoutBlocking(const std::filesystem::path& fifo, F read,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto result = std::async(std::launch::async, std::move(read));
    if (result.wait_for(hangGuard(limit)) != std::future_status::ready) {
        ADD_FAILURE() << "the reader of " << fifo << " blocked";
        // A reader is waiting: this open returns at once, and its close ends the reader's input.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    return result.get();
}

} // namespace vyr::testing
