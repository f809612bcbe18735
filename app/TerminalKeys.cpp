#include "app/TerminalKeys.h"

#include "platform/glib/GRef.h"

namespace vyr::app {

namespace {

bool hasAccel(GtkApplication* application, const char* accel) {
    GUniqueStrv actions(gtk_application_get_actions_for_accel(application, accel));
    return actions && actions.get()[0];
}

// Activates the first enabled application action that `accel` names; false when there is none.
bool activateAccel(GtkApplication* application, const char* accel) {
    GUniqueStrv actions(gtk_application_get_actions_for_accel(application, accel));
    for (char** name = actions.get(); name && *name; ++name) {
        char* action = nullptr;
        GVariant* target = nullptr;
        if (!g_action_parse_detailed_name(*name, &action, &target, nullptr))
            continue;
        GUnique<char> ownedAction(action);
        // The target comes as a full reference of our own, not a floating one.
        const auto ownedTarget = adoptGRef(target);
        const bool applicationAction = g_str_has_prefix(action, "app.");
        const char* bare = applicationAction ? action + 4 : action;
        const bool enabled =
            applicationAction && g_action_group_get_action_enabled(G_ACTION_GROUP(application), bare);
        if (enabled)
            g_action_group_activate_action(G_ACTION_GROUP(application), bare, target);
        if (enabled)
            return true;
    }
    return false;
}

gboolean keyPressed(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* application = GTK_APPLICATION(data);
    const auto modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    if (modifiers == GDK_CONTROL_MASK) {
        // Straight to the focused page: no accelerator sees it.
        gtk_window_propagate_key_event(GTK_WINDOW(widget), event);
        return TRUE;
    }
    if (modifiers != (GDK_CONTROL_MASK | GDK_SHIFT_MASK))
        return FALSE;
    const guint key = gdk_keyval_to_lower(event->keyval);
    GUnique<char> shifted(gtk_accelerator_name(key, modifiers));
    if (hasAccel(application, shifted.get()))
        return FALSE; // its own item, through the usual way
    GUnique<char> plain(gtk_accelerator_name(key, GDK_CONTROL_MASK));
    return activateAccel(application, plain.get()) ? TRUE : FALSE;
}

} // namespace

void routeTerminalKeys(GtkWindow* window, GtkApplication* application) {
    // Before GtkWindow's own handler, which runs the accelerators first.
    g_signal_connect_object(window, "key-press-event", G_CALLBACK(keyPressed), application, GConnectFlags(0));
}

} // namespace vyr::app
