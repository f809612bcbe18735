#include "app/Application.h"

int main(int argc, char** argv) {
    vyr::app::Application application;
    return application.run(argc, argv);
}
