#include "app/Application.h"
#include "platform/process/OpenFileLimit.h"

int main(int argc, char** argv) {
    // Before anything opens a file: the pages' processes inherit the limit too.
    vyr::raiseOpenFileLimit();
    vyr::app::Application application;
    return application.run(argc, argv);
}
