#pragma once

#include <exception>
#include <string>

namespace vyr::app {

// The user's text of a failure of the store, the files or the transfer format: the error's own
// (French) description, or a generic text for an error that has none.
std::string localizedDescription(const std::exception_ptr& error);

} // namespace vyr::app
