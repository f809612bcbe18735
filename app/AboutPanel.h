#pragma once

#include <gtk/gtk.h>

namespace vyr::app {

// The About panel's texts.
inline constexpr const char* kAboutName = "Vyr Corvenshale";
inline constexpr const char* kAboutCredits = "Client SSH — version macOS\n"
                                             "© Vyr Corvenshale. Tous droits réservés.";

// Shows the one About panel of the application, made on first use; closing it hides it.
void showAboutPanel(GtkApplication* application);

// The About panel once made; none before.
GtkAboutDialog* aboutPanel();

} // namespace vyr::app
