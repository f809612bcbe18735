#include "platform/tasks/WorkerPool.h"

#include <glib.h>
#include <openssl/crypto.h>

#include <memory>

namespace vyr::tasks {

namespace {

void runJob(gpointer data, gpointer) {
    {
        std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
        (*job)();
    }
    // OpenSSL (ours and libssh's) keeps per-thread state, such as its error queue, that it frees
    // only when the thread ends; idle pool threads live on, so free it after every job.
    OPENSSL_thread_stop();
}

GThreadPool* pool() {
    // Unbounded and never freed: it lives as long as the process.
    static GThreadPool* instance = g_thread_pool_new(runJob, nullptr, -1, FALSE, nullptr);
    return instance;
}

} // namespace

void runOnWorker(std::function<void()> job) {
    g_thread_pool_push(pool(), new std::function<void()>(std::move(job)), nullptr);
}

} // namespace vyr::tasks
