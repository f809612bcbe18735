#pragma once

// Posting work to a GLib main context from any thread.

#include <glib.h>

#include <chrono>
#include <functional>

namespace vyr::tasks {

// The context that tasks started on this thread are bound to: the thread-default context,
// or the global default context on the main thread. Returns a new reference.
GMainContext* refCurrentLoop();

// Runs `fn` on a later iteration of `loop`, never inline, whatever the calling thread.
// Safe to call from any thread. If the context is destroyed first, `fn` is dropped unrun.
void post(GMainContext* loop, std::function<void()> fn);

// Runs `fn` on `loop` once `delay` has passed (rounded up to whole milliseconds): a timer of the
// loop, no thread waits for it. Safe to call from any thread; dropped unrun with the context.
void postAfter(GMainContext* loop, std::chrono::nanoseconds delay, std::function<void()> fn);

} // namespace vyr::tasks
