#pragma once

#include <exception>
#include <string>

namespace vyr::ssh {

// The text shown for an error that carries no text of its own.
inline constexpr const char* kGenericErrorText = "L'opération n'a pas pu aboutir.";

// Whether `error` means that the server refused the credentials.
bool isAuthenticationFailure(const std::exception_ptr& error);

// The one-line French text the user sees for an error met while connecting or working over a
// connection.
std::string sshErrorMessage(const std::exception_ptr& error);

} // namespace vyr::ssh
