#pragma once

#include "platform/tasks/Task.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace vyr::ssh {

// What one probe holds open at once: its socket and the duplicate that libssh is given. A name
// resolution opens one and closes it before the socket; libssh opens none of its own files
// (connectSSH); the trust store's file and its replacement are read and written by one probe
// at a time, under the store's lock, and come out of the reserve.
constexpr std::size_t kDescriptorsPerProbe = 2;

// What probes leave free for the rest of the program. Counted here in /proc/self/fd, every
// millisecond, with the main window open: the add/edit sheet (a second web view: its web
// process's sockets and pipes, shared memory for its drawing) took 11 more at its peak, a
// shell window 7, a save of the data file 3 (the file, its replacement and the folder), and a
// connection test or a shell session holds 2. A sheet and a window opened during the probes,
// with a save and a connection: 11 + 11 + 3 + 2. Twice that, since WebKit passes descriptors
// between its processes in bursts shorter than the sampling, and a burst that finds the limit
// reached aborts the program.
constexpr std::size_t kDescriptorReserve = 2 * (11 + 11 + 3 + 2);

class ProbeDescriptors;

// A probe's right to open its descriptors; the right ends with the last copy.
class ProbeSlot {
  public:
    explicit ProbeSlot(std::shared_ptr<ProbeDescriptors> owner) : owner(std::move(owner)) {}
    ProbeSlot(const ProbeSlot&) = delete;
    ProbeSlot& operator=(const ProbeSlot&) = delete;
    ~ProbeSlot();

    // Says that the probe has opened every descriptor it counts for: from now on a count of the
    // process's descriptors includes them. Any thread; only the first call counts.
    void descriptorsOpened();

  private:
    std::shared_ptr<ProbeDescriptors> owner;
    std::atomic<bool> opened = false;
};

// Lets probes open descriptors only while the process's open-file limit leaves room for them
// beside everything else it holds and kDescriptorReserve: the web views, sheets and saves must
// never find the limit reached, or WebKit aborts and windows stop drawing. Probes beyond that
// wait, in order, for earlier ones to end. One probe may always run, so that every probe ends.
class ProbeDescriptors : public std::enable_shared_from_this<ProbeDescriptors> {
  public:
    using Limit = std::function<std::size_t()>;
    using Count = std::function<std::optional<std::size_t>()>;

    // The process's own: its soft limit and its open descriptors, read at every admission.
    static std::shared_ptr<ProbeDescriptors> process();

    ProbeDescriptors(Limit limit, Count count);

    // Waits, on the awaiting task's loop, until a probe may open its descriptors. Empty when the
    // awaiting task is cancelled first. The waiting is not part of any attempt's deadline.
    tasks::Task<std::shared_ptr<ProbeSlot>> acquire();

    // Probes admitted and not yet ended, and those waiting.
    std::size_t admittedCount() const;
    std::size_t waitingCount() const;

  private:
    friend class ProbeSlot;
    struct Waiter;

    // Called with `mutex` held: whether one more probe fits beside those admitted, with `open`
    // descriptors open now (empty when they could not be counted).
    bool fits(std::optional<std::size_t> open);
    // Admits waiters while there is room; called with `mutex` held, resumes them after.
    std::list<std::shared_ptr<Waiter>> admitWaiting();
    void opened();
    void release(bool hadOpened);

    const Limit limit;
    const Count count;
    mutable std::mutex mutex;
    std::size_t admitted = 0;
    // Admitted probes whose descriptors are open, and so in every count.
    std::size_t admittedAndOpened = 0;
    std::list<std::shared_ptr<Waiter>> waiting;
};

} // namespace vyr::ssh
