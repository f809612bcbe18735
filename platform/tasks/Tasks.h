#pragma once

// The task layer: C++20 coroutines on the GLib main loop.
//
// Everything that touches controller, store, page or session state runs on the main thread, in
// tasks bound to its loop; blocking work runs on worker threads and comes back to the loop.
//
//   Task<T>               a lazy coroutine; `co_await task` runs it and gives its value or
//                         rethrows its exception (Task.h)
//   startTask(task)       starts a detached task on this thread's loop; its TaskHandle cancels
//                         it (Spawn.h)
//   currentCancellation() the running task's CancellationToken: cancellation is cooperative,
//                         and reaches what the task awaits (Task.h, Cancellation.h)
//   sleepFor(d)           a sleep that ends early when the task is cancelled (Sleep.h)
//   runOffMain(fn)        runs fn on a worker thread, resumes on the task's loop with its
//                         result or exception (OffMain.h)
//   runAllOffMain(jobs)   runs N jobs at once, gives their results in order (OffMain.h)
//   withContinuation<T>   a one-shot continuation any thread may resume, exactly once
//                         (Continuation.h)
//   AsyncStream<T>        an unbounded stream: yield never blocks, next() waits (AsyncStream.h)
//
// Resumptions are always posted to the loop, never run inline in the caller of resume(),
// yield() or cancel(). A task's awaiters resume on the loop the task was started on.

#include "platform/tasks/AsyncStream.h"
#include "platform/tasks/Cancellation.h"
#include "platform/tasks/Continuation.h"
#include "platform/tasks/MainLoop.h"
#include "platform/tasks/OffMain.h"
#include "platform/tasks/Sleep.h"
#include "platform/tasks/Spawn.h"
#include "platform/tasks/Task.h"
#include "platform/tasks/WorkerPool.h"
