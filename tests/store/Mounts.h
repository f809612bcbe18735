#pragma once

// Real file-system failures for tests (the sandbox gives us root in a private mount namespace,
// where permission bits stop nothing).

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>

namespace vyr::testing {

// A mount on `where` for the lifetime of the object.
class ScopedMount {
  public:
    // A tmpfs of `size` bytes: writes beyond it fail with ENOSPC.
    static void tinyTmpfs(ScopedMount& mount, const std::filesystem::path& where, size_t size) {
        const std::string options = "size=" + std::to_string(size) + ",mode=0700";
        ASSERT_EQ(::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
        mount.where = where;
    }

    // `where` itself, made read-only: writes in it fail with EROFS.
    static void readOnly(ScopedMount& mount, const std::filesystem::path& where) {
        ASSERT_EQ(::mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        mount.where = where;
        ASSERT_EQ(::mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

    ScopedMount() = default;
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    ~ScopedMount() {
        if (!where.empty())
            ::umount2(where.c_str(), MNT_DETACH);
    }

  private:
    std::filesystem::path where;
};

} // namespace vyr::testing
