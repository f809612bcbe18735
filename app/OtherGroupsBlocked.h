#pragma once

#include "platform/glib/GRef.h"

#include <gtk/gtk.h>

#include <vector>

namespace vyr::app {

// While it lives, no window of the program outside `dialog`'s window group takes input. A modal
// dialog's grab reaches only its own group, and a window that has shown a sheet or an alert has a
// group of its own: an application-modal dialog blocks those through a grab of its own in each.
class OtherGroupsBlocked {
  public:
    explicit OtherGroupsBlocked(GtkWindow* dialog);
    ~OtherGroupsBlocked();
    OtherGroupsBlocked(const OtherGroupsBlocked&) = delete;
    OtherGroupsBlocked& operator=(const OtherGroupsBlocked&) = delete;

  private:
    // One never-shown window per blocked group, holding that group's grab.
    std::vector<GRef<GtkWidget>> blockers;
};

} // namespace vyr::app
