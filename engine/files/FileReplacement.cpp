#include "engine/files/FileReplacement.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace MN
{
namespace
{
    constexpr int maxLinksFollowed = 40; // as the kernel's own limit

    /** The file a path names once its symbolic links are followed; it need not exist. */
    bool followLinks (fs::path path, fs::path& resolved, std::string& problem)
    {
        for (int i = 0; i < maxLinksFollowed; ++i)
        {
            std::error_code error;
            if (! fs::is_symlink (path, error))
            {
                resolved = path;
                return true;
            }
            const fs::path link = fs::read_symlink (path, error);
            if (error)
            {
                problem = error.message();
                return false;
            }
            path = link.is_absolute() ? link : path.parent_path() / link;
        }
        problem = std::strerror (ELOOP);
        return false;
    }

    /** The process's umask, read without changing it (other threads may create files meanwhile). */
    mode_t currentUmask()
    {
        std::ifstream status ("/proc/self/status");
        std::string key;
        while (status >> key)
        {
            if (key == "Umask:")
            {
                std::string octal;
                status >> octal;
                return static_cast<mode_t> (std::strtoul (octal.c_str(), nullptr, 8));
            }
            status.ignore (4096, '\n');
        }
        return 022;
    }

    bool syncPath (const fs::path& path, int flags)
    {
        const int descriptor = ::open (path.c_str(), flags | O_CLOEXEC);
        if (descriptor < 0)
            return false;
        const bool synced = ::fsync (descriptor) == 0;
        ::close (descriptor);
        return synced;
    }
}

FileReplacement::FileReplacement (const fs::path& target)
{
    if (! followLinks (target, replaced, problem))
        return;

    mode_t mode = 0666 & ~currentUmask();
    struct stat existing {};
    if (::stat (replaced.c_str(), &existing) == 0)
    {
        // The new file is renamed over the old one: never over a device or a folder.
        if (! S_ISREG (existing.st_mode))
        {
            problem = "not a regular file";
            return;
        }
        mode = existing.st_mode & 07777;
    }

    // A short name: a target near the file system's name limit still has room beside it.
    const fs::path folder = replaced.has_parent_path() ? replaced.parent_path() : fs::path (".");
    const std::string suffix = ".part";
    std::string name = (folder / (".vvXXXXXX" + suffix)).string();
    const int descriptor = ::mkstemps (name.data(), static_cast<int> (suffix.size()));
    if (descriptor < 0)
    {
        problem = std::strerror (errno);
        return;
    }
    temporary = name;
    if (::fchmod (descriptor, mode) != 0)
        problem = std::strerror (errno);
    ::close (descriptor);
}

FileReplacement::~FileReplacement()
{
    if (! committed && ! temporary.empty())
        ::unlink (temporary.c_str());
}

bool FileReplacement::commit()
{
    if (! isReady() || committed)
        return committed;

    // The data first, then the name: the rename must never publish an empty file.
    if (! syncPath (temporary, O_RDONLY))
    {
        problem = std::string ("cannot sync the new file: ") + std::strerror (errno);
        return false;
    }
    if (::rename (temporary.c_str(), replaced.c_str()) != 0)
    {
        problem = std::strerror (errno);
        return false;
    }
    committed = true;
    const fs::path folder = replaced.has_parent_path() ? replaced.parent_path() : fs::path (".");
    if (! syncPath (folder, O_RDONLY | O_DIRECTORY))
    {
        problem = std::string ("cannot sync the folder: ") + std::strerror (errno);
        return false;
    }
    return true;
}

} // namespace MN
