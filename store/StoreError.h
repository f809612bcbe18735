#pragma once

#include <stdexcept>

namespace vyr::store {

// The store's own failure; its text is what the user sees.
class StoreError : public std::runtime_error {
  public:
    enum class Kind {
        notFound, // the record being edited is no longer in the list
    };

    explicit StoreError(Kind kind);
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

} // namespace vyr::store
