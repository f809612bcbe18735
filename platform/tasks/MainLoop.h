#pragma once

// Posting work to a GLib main context from any thread.

#include <glib.h>

#include <functional>

namespace vyr::tasks {

// The context that tasks started on this thread are bound to: the thread-default context,
// or the global default context on the main thread. Returns a new reference.
GMainContext* refCurrentLoop();

// Runs `fn` on a later iteration of `loop`, never inline, whatever the calling thread.
// Safe to call from any thread. If the context is destroyed first, `fn` is dropped unrun.
void post(GMainContext* loop, std::function<void()> fn);

} // namespace vyr::tasks
