#include "platform/files/PrivateFolder.h"
#include "platform/files/FileError.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using vyr::files::createPrivateFolder;
using vyr::files::FileError;
using vyr::testing::permissionsOf;
using vyr::testing::ScopedUmask;
using vyr::testing::TempDir;
using vyr::testing::writeFile;
namespace fs = std::filesystem;

TEST(PrivateFolder, IsOwnerOnlyAndItsNewParentsNeverWritableByOthersWhateverTheUmask) {
    const struct {
        mode_t umask;
        mode_t parents;
    } cases[] = {
        // Everyone would write them: group and others only read and enter.
        {0000, 0755},
        {0002, 0755},
        {0022, 0755},
        // The umask narrows further, never the other way.
        {0027, 0750},
        {0077, 0700},
    };
    for (const auto& c : cases) {
        TempDir dir;
        {
            ScopedUmask mask(c.umask);
            createPrivateFolder(dir / "share/sous-dossier/Vyr Corvenshale");
        }
        EXPECT_EQ(permissionsOf(dir / "share/sous-dossier/Vyr Corvenshale"), 0700u) << std::oct << c.umask;
        EXPECT_EQ(permissionsOf(dir / "share/sous-dossier"), c.parents) << std::oct << c.umask;
        EXPECT_EQ(permissionsOf(dir / "share"), c.parents) << std::oct << c.umask;
    }
}

TEST(PrivateFolder, StaysUsableUnderAUmaskThatTakesTheOwnersOwnRights) {
    TempDir dir;
    {
        ScopedUmask mask(0277);
        createPrivateFolder(dir / "Vyr Corvenshale");
    }
    EXPECT_EQ(permissionsOf(dir / "Vyr Corvenshale"), 0700u);
}

TEST(PrivateFolder, LeavesFoldersThatExistAsTheyAre) {
    ScopedUmask open(0);
    TempDir dir;
    fs::create_directories(dir / "partagé/Vyr Corvenshale");
    fs::permissions(dir / "partagé", fs::perms::all);
    fs::permissions(dir / "partagé/Vyr Corvenshale", fs::perms::owner_all | fs::perms::group_read);
    createPrivateFolder(dir / "partagé/Vyr Corvenshale/");
    EXPECT_EQ(permissionsOf(dir / "partagé"), 0777u);
    EXPECT_EQ(permissionsOf(dir / "partagé/Vyr Corvenshale"), 0740u);
}

TEST(PrivateFolder, FailsWithAFileErrorWhereAFileStands) {
    TempDir dir;
    writeFile(dir / "fichier", "x");
    for (const auto& folder : {dir / "fichier", dir / "fichier/Vyr Corvenshale"}) {
        try {
            createPrivateFolder(folder);
            ADD_FAILURE() << folder << ": no error";
        } catch (const FileError& e) {
            EXPECT_EQ(e.code().value(), ENOTDIR) << e.what();
            EXPECT_NE(std::string(e.what()).find("fichier"), std::string::npos) << e.what();
        }
    }
}
