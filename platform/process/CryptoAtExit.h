#pragma once

namespace vyr {

// Leaves OpenSSL's state in place when the process exits. Worker threads are never joined (a
// probe past its deadline, a connection still being closed) and may be inside libssh or OpenSSL
// as the program quits: OpenSSL's own exit handler would free the locks they take, and the
// program would crash on its way out. The system takes everything back instead. Call it first
// in main, before anything uses OpenSSL: its first initialisation decides.
void keepCryptoUntilExit();

} // namespace vyr
