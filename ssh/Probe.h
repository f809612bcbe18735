#pragma once

#include "platform/tasks/Task.h"
#include "ssh/Conn.h"
#include "ssh/HostKeyStore.h"
#include "ssh/SSHState.h"

namespace vyr::ssh {

// The deadline and connect time-out of the probe and of the connection tests.
constexpr double kTestDeadline = 6.5;
constexpr double kTestConnectTimeout = 5.0;

// Logs in to `conn` (as "root" when it uses root) within the test deadline and closes the
// connection again: `online` on success, `error` when the credentials were refused, `offline`
// otherwise. Never fails; the work runs off the awaiting thread. It first waits until the
// process's descriptors leave it room (ProbeDescriptors); a task cancelled while it waits gets
// `offline` without any attempt.
tasks::Task<SSHState> probe(Conn conn, HostKeyStore hostKeys);

} // namespace vyr::ssh
