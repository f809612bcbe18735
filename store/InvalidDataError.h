#pragma once

#include <stdexcept>
#include <string>

namespace vyr::store {

// A transfer file whose content was refused; its message is what the user sees.
class InvalidDataError : public std::runtime_error {
  public:
    explicit InvalidDataError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

} // namespace vyr::store
