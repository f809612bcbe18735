#pragma once

#include <libssh/libssh.h>

#include <string>

namespace vyr::bench {

// A bare libssh shell channel on 127.0.0.1 with libssh's defaults and blocking calls, running
// `cat > /dev/null`: the keystroke round trip that a shell session is held against.
class RawLibsshEcho {
  public:
    RawLibsshEcho(const char* user, const char* password);
    ~RawLibsshEcho();
    RawLibsshEcho(const RawLibsshEcho&) = delete;
    RawLibsshEcho& operator=(const RawLibsshEcho&) = delete;

    // Empty once the channel is open, else why not.
    const std::string& failure() const { return whyNot; }
    // Writes one key and reads its echo: the milliseconds taken.
    double roundTrip();

  private:
    ssh_session session = ssh_new();
    ssh_channel channel = nullptr;
    std::string whyNot;
};

} // namespace vyr::bench
