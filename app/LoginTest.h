#pragma once

#include "app/ManageForm.h"
#include "platform/tasks/Task.h"
#include "ssh/HostKeyStore.h"

#include <chrono>

namespace vyr::app {

// How long "whoami" may take once the login has succeeded: a server that accepts the login and
// then never answers must not leave the sheet waiting.
inline constexpr double kWhoamiLimit = 10.0;

// Logs in with the form's values within the test deadline and, unless use root is set, runs
// "whoami" to refuse a root account reached without use root. Throws the login's or the
// command's error, or TransferFailure for the root rule. The test connection is closed on every
// path, without waiting.
tasks::Task<void> testLogin(ManageForm form, ssh::HostKeyStore hostKeys);

} // namespace vyr::app
