#include "app/Application.h"
#include "platform/process/CryptoAtExit.h"
#include "platform/process/OpenFileLimit.h"

#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
    vyr::keepCryptoUntilExit();
    // Before anything opens a file: the pages' processes inherit the limit too.
    vyr::raiseOpenFileLimit();
    // Without a display GTK would only print its own raw warning and exit.
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("Vyr Corvenshale a besoin d'une session graphique : aucun affichage n'a pu être ouvert.\n",
                   stderr);
        return 1;
    }
    vyr::app::Application application;
    return application.run(argc, argv);
}
