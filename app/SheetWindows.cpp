/*
 * Keeps a register of the sheets on show, keyed by window, and sets up the GTK grouping and
 * modality that tie each to its parent. beginSheet enters a sheet with its completion; endSheet
 * takes it out, lifts the modality and runs the completion. Hiding the window is left to that
 * completion.
 */
#include "app/SheetWindows.h"

#include "platform/glib/GRef.h"

#include <map>

namespace vyr::app {

namespace {

struct Presentation {
    web::VyrWindow* parent; // compared only
    std::function<void()> completion;
};

// Sheets being shown, by their window. Main thread only.
std::map<const web::VyrWindow*, Presentation>& presentations() {
    static std::map<const web::VyrWindow*, Presentation> shown;
    return shown;
}

} // namespace

GtkWindowGroup* ownWindowGroup(GtkWindow* window) {
    // For a window without a group GTK would give the default group, which all such windows share.
    if (!gtk_window_has_group(window)) {
        auto group = adoptGRef(gtk_window_group_new());
        // The window takes a reference to the group, so it outlives ours.
        gtk_window_group_add_window(group.get(), window);
    }
    return gtk_window_get_group(window);
}

void beginSheet(web::VyrWindow& parent, web::VyrWindow& sheet, std::function<void()> completion) {
    GtkWindow* sheetWindow = sheet.gtkWindow();
    GtkWindow* parentWindow = parent.gtkWindow();
    presentations()[&sheet] = Presentation{&parent, std::move(completion)};
    gtk_window_group_add_window(ownWindowGroup(parentWindow), sheetWindow);
    gtk_window_set_transient_for(sheetWindow, parentWindow);
    gtk_window_set_modal(sheetWindow, TRUE);
    gtk_window_set_position(sheetWindow, GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_type_hint(sheetWindow, GDK_WINDOW_TYPE_HINT_DIALOG);
    sheet.makeKeyAndOrderFront();
}

void endSheet(web::VyrWindow& parent, web::VyrWindow& sheet) {
    auto& shown = presentations();
    auto found = shown.find(&sheet);
    if (found == shown.end() || found->second.parent != &parent)
        return;
    // Moved out and erased before it runs, so a completion that ends this sheet again or shows
    // another finds the register up to date.
    auto completion = std::move(found->second.completion);
    shown.erase(found);
    gtk_window_set_modal(sheet.gtkWindow(), FALSE);
    if (completion)
        completion();
}

bool isPresentedSheet(const web::VyrWindow& sheet) {
    return presentations().contains(&sheet);
}

} // namespace vyr::app
