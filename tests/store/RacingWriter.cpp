// A writer process for the racing-writers tests: replaces its target with the contents of its
// own file, as the store saves the data file, or with a copy of that file, as an import backs the
// data file up, over and over until it is killed. It writes one byte to its standard output once
// it is about to start. A failed replacement is no fault here; only what the target holds is
// judged.
//   racing_writer save <contents> <target>
//   racing_writer copy <source> <target>

#include "platform/files/CopyFile.h"
#include "platform/files/FileError.h"
#include "platform/files/RegularFile.h"
#include "platform/files/ReplaceFile.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void announceStart() {
    const char ready = '+';
    (void)::write(STDOUT_FILENO, &ready, 1);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode == "save") {
        const auto bytes = vyr::files::readRegularFile(argv[2]);
        announceStart();
        for (;;) {
            try {
                vyr::files::replaceFile(argv[3], bytes);
            } catch (const vyr::files::FileError&) {
            }
        }
    }
    if (mode == "copy") {
        announceStart();
        for (;;) {
            try {
                vyr::files::replaceWithCopy(argv[2], argv[3]);
            } catch (const vyr::files::FileError&) {
            }
        }
    }
    std::fprintf(stderr, "usage: racing_writer save|copy <contents> <target>\n");
    return 2;
}
