#include "app/OtherGroupsBlocked.h"

#include <algorithm>

namespace vyr::app {

OtherGroupsBlocked::OtherGroupsBlocked(GtkWindow* dialog) {
    GtkWindowGroup* own = gtk_window_get_group(dialog);
    std::vector<GtkWindowGroup*> groups;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        GtkWindowGroup* group = gtk_window_get_group(GTK_WINDOW(item->data));
        if (group != own && std::find(groups.begin(), groups.end(), group) == groups.end())
            groups.push_back(group);
    }
    g_list_free(toplevels);
    for (GtkWindowGroup* group : groups) {
        // Events of the group's windows go to the grab's holder, which is never shown and drops
        // them; GTK hands events only to realized widgets.
        auto blocker = refSinkGRef(gtk_window_new(GTK_WINDOW_POPUP));
        gtk_window_group_add_window(group, GTK_WINDOW(blocker.get()));
        gtk_widget_realize(blocker.get());
        gtk_grab_add(blocker.get());
        blockers.push_back(std::move(blocker));
    }
}

OtherGroupsBlocked::~OtherGroupsBlocked() {
    for (auto& blocker : blockers) {
        gtk_grab_remove(blocker.get());
        gtk_widget_destroy(blocker.get());
    }
}

} // namespace vyr::app
