#pragma once

#include <stdexcept>
#include <string>

namespace vyr::store {

// A refusal of the transfer export, or a failed key derivation; its message is what the user sees.
class TransferFailure : public std::runtime_error {
  public:
    explicit TransferFailure(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

} // namespace vyr::store
