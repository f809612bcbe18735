/*
 * Holds the main menu as one table and derives from it the menu models and the application's
 * accelerators. mainMenuSpec supplies the items, acceleratorFor adapts an item's accelerator to
 * the kind of window, buildMainMenu turns the table into a GMenu tree, and installAccelerators
 * registers the desktop accelerators. A change to the table therefore reaches all of them,
 * including the clash test for terminals.
 */
#include "app/MainMenu.h"

namespace vyr::app {

const std::vector<MenuSpec>& mainMenuSpec() {
    // Built on the first call and kept for the whole run, so callers may hold references into it.
    // Within a menu, each inner brace group is one section.
    static const std::vector<MenuSpec> menus = {
        {"Vyr Corvenshale",
         {
             {{"À propos de Vyr Corvenshale", "app.about", ""}},
             {{"Masquer Vyr Corvenshale", "app.hide", "<Primary>h"},
              {"Masquer les autres", "app.hide-others", "<Primary><Alt>h"},
              {"Tout afficher", "app.unhide-all", ""}},
             {{"Quitter Vyr Corvenshale", "app.quit", "<Primary>q"}},
         }},
        {"Édition",
         {
             {{"Annuler", "app.undo", "<Primary>z"}, {"Rétablir", "app.redo", "<Primary><Shift>z"}},
             {{"Couper", "app.cut", "<Primary>x"},
              {"Copier", "app.copy", "<Primary>c"},
              {"Coller", "app.paste", "<Primary>v"},
              {"Tout sélectionner", "app.select-all", "<Primary>a"}},
         }},
        {"Fenêtre",
         {
             {{"Réduire", "app.minimize", "<Primary>m"},
              {"Agrandir", "app.zoom", ""},
              {"Fermer", "app.close", "<Primary>w"}},
             {{"Tout ramener au premier plan", "app.arrange-in-front", ""}},
         }},
    };
    return menus;
}

namespace {

// Compares parsed keys and modifiers, not the texts, so two spellings of one accelerator still
// match. An empty accelerator parses to key 0 and is passed over.
bool takenByAnotherItem(guint key, GdkModifierType modifiers) {
    for (const auto& menu : mainMenuSpec())
        for (const auto& section : menu.sections)
            for (const auto& item : section) {
                guint itemKey = 0;
                GdkModifierType itemModifiers{};
                gtk_accelerator_parse(item.accel, &itemKey, &itemModifiers);
                if (itemKey != 0 && itemKey == key && itemModifiers == modifiers)
                    return true;
            }
    return false;
}

} // namespace

// In a terminal, "<Primary>c" becomes Ctrl+Shift+C. "<Primary>z" gives "", because Ctrl+Shift+Z
// already belongs to "Rétablir", which keeps it.
std::string acceleratorFor(const MenuItemSpec& item, Shortcuts shortcuts) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(item.accel, &key, &modifiers);
    if (key == 0)
        return "";
    // Only plain Ctrl combinations have to give way to the shell. "<Primary><Alt>h" has a further
    // modifier and is returned unchanged in both kinds of window.
    if (shortcuts == Shortcuts::desktop || modifiers != GDK_CONTROL_MASK)
        return item.accel;
    const auto shiftedModifiers = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    if (takenByAnotherItem(key, shiftedModifiers))
        return "";
    // GTK returns an allocated string; GUnique frees it after the copy into the result.
    GUnique<char> shifted(gtk_accelerator_name(key, shiftedModifiers));
    return shifted.get();
}

GRef<GMenuModel> buildMainMenu(Shortcuts shortcuts) {
    auto bar = adoptGRef(g_menu_new());
    for (const auto& menu : mainMenuSpec()) {
        auto submenu = adoptGRef(g_menu_new());
        for (const auto& section : menu.sections) {
            auto group = adoptGRef(g_menu_new());
            for (const auto& item : section) {
                auto entry = adoptGRef(g_menu_item_new(item.title, item.action));
                // In a terminal an empty accel shows none, also where the application has one for
                // the action. The desktop menu goes to gtk_application_set_menubar, which installs
                // the accels it carries, so it carries only real ones.
                const std::string accel = acceleratorFor(item, shortcuts);
                if (!accel.empty() || shortcuts == Shortcuts::terminal)
                    g_menu_item_set_attribute(entry.get(), "accel", "s", accel.c_str());
                // Appending copies the item's attributes into the menu, so "accel" has to be set
                // before this; a later change to entry would not show.
                g_menu_append_item(group.get(), entry.get());
            }
            // A null label leaves the section without a heading.
            g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(group.get()));
        }
        g_menu_append_submenu(bar.get(), menu.title, G_MENU_MODEL(submenu.get()));
    }
    return GRef<GMenuModel>(G_MENU_MODEL(bar.get()));
}

void installAccelerators(GtkApplication* application) {
    for (const auto& menu : mainMenuSpec())
        for (const auto& section : menu.sections)
            for (const auto& item : section) {
                // Skipped, because an empty list of accelerators would clear whatever the action
                // has.
                if (*item.accel == '\0')
                    continue;
                // GTK expects the list to end with a null pointer.
                const char* accels[] = {item.accel, nullptr};
                gtk_application_set_accels_for_action(application, item.action, accels);
            }
}

} // namespace vyr::app
