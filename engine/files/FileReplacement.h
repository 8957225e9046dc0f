#pragma once

#include <filesystem>
#include <string>

namespace MN
{

/** Writes a new file in place of a target so that readers only ever see the
    old file or the whole new one.

    The new contents go into a temporary file with a short name in the folder
    of the file the target names (through any symbolic links, which stay
    links), with the old file's permissions, or those a new file gets. commit
    syncs it, renames it over that file and syncs the folder, so a crash never
    leaves an empty target. Until then, and when anything fails, the target is
    untouched and the temporary file is removed with this object. POSIX. */
class FileReplacement
{
public:
    explicit FileReplacement (const std::filesystem::path& target);
    ~FileReplacement();
    FileReplacement (const FileReplacement&) = delete;
    FileReplacement& operator= (const FileReplacement&) = delete;

    /** The temporary file exists and may be written; otherwise error() says why. */
    bool isReady() const noexcept { return ! temporary.empty() && problem.empty(); }
    const std::string& error() const noexcept { return problem; }

    /** Where to write the new contents. */
    const std::filesystem::path& temporaryPath() const noexcept { return temporary; }
    /** The file that is replaced: the target, or the file its links name. */
    const std::filesystem::path& replacedPath() const noexcept { return replaced; }

    /** Once the temporary file is complete and closed: true when the target
        holds the new contents on disk. */
    bool commit();

private:
    std::filesystem::path replaced;
    std::filesystem::path temporary;
    std::string problem;
    bool committed = false;
};

} // namespace MN
