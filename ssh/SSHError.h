#pragma once

#include <exception>
#include <string>

namespace vyr::ssh {

// A failure of the SSH wrapper, converted once from errno, resolver or libssh codes. It keeps
// two texts: `description`, plain and unlocalized, which names the kind of failure the way the
// failure-text keywords expect, and `localizedDescription`, the French text for the user.
class SSHError : public std::exception {
  public:
    enum class Kind {
        io,                                 // a failed system call; errnoValue() says which
        nameResolution,                     // the host name did not resolve
        connectTimeout,                     // the TCP connection took longer than its time-out
        cancelled,                          // the attempt's race gave up on it
        protocol,                           // libssh failed during key exchange or transport
        hostKeyChanged,                     // the trust store holds another key for the host
        authenticationFailed,               // the server refused the password
        passwordAuthenticationNotSupported, // client error: no password method on offer
        allAuthenticationOptionsFailed,     // client error: more than a password was required
        channelCreationFailed,              // client error: the server refused a channel
        commandFailed,                      // a command ended with a non-zero or no exit status
        commandWroteToStandardError,        // a command wrote to its standard error
    };

    SSHError(Kind kind, std::string description, std::string localizedDescription, int errnoValue = 0);

    static SSHError fromErrno(int errnoValue, const std::string& call);

    Kind kind() const noexcept { return kind_; }
    int errnoValue() const noexcept { return errnoValue_; }
    // The three errors that the client side of the protocol raises about authentication or
    // channels, as opposed to transport and server errors.
    bool isClientError() const noexcept;
    const std::string& description() const noexcept { return description_; }
    const std::string& localizedDescription() const noexcept { return localizedDescription_; }
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    Kind kind_;
    std::string description_;
    std::string localizedDescription_;
    int errnoValue_;
};

} // namespace vyr::ssh
