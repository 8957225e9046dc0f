/*
 * Creates a uniquely named directory under the system temp path and removes it, with its contents,
 * when the object goes. Copying is deleted, so exactly one object owns each directory.
 */
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

namespace MN::test
{

/** A fresh folder in the system's temporary directory, removed with the object. */
class TemporaryFolder
{
public:
    explicit TemporaryFolder (const std::string& prefix = "vevidove-test")
    {
        path = std::filesystem::temp_directory_path()
             / (prefix + "-" + std::to_string (::getpid()) + "-" + std::to_string (counter()++));
        // Clears anything left under that name, for example by an earlier process with the same
        // id.
        std::filesystem::remove_all (path);
        std::filesystem::create_directories (path);
    }

    ~TemporaryFolder()
    {
        std::error_code ignored;
        // The error_code overload does not throw, so a failed removal cannot escape the
        // destructor.
        std::filesystem::remove_all (path, ignored);
    }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const std::filesystem::path& getPath() const noexcept { return path; }
    std::filesystem::path operator/ (const std::string& name) const { return path / name; }

private:
    static int& counter()
    {
        static int next = 0;
        return next;
    }

    std::filesystem::path path;
};

} // namespace MN::test
