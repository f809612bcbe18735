#pragma once

namespace vyr::web {

// Base of the sheet state that the controller hangs on a page (its `ctx`).
class PageContext {
  public:
    virtual ~PageContext() = default;
};

} // namespace vyr::web
