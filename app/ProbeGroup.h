#pragma once

#include "platform/tasks/Task.h"
#include "ssh/Conn.h"
#include "ssh/HostKeyStore.h"
#include "ssh/SSHState.h"

#include <vector>

namespace vyr::app {

// Probes every connection at once, one child task each and no limit on their number, and gives
// the states in the order of `conns`, whatever order the probes finish in. The children run on
// this thread's loop only between their steps; the connection work runs off it. Each probe
// waits for its descriptors (ssh::ProbeDescriptors) before its own deadline starts.
tasks::Task<std::vector<ssh::SSHState>> probeAll(std::vector<ssh::Conn> conns, ssh::HostKeyStore hostKeys);

} // namespace vyr::app
