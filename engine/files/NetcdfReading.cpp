/*
 * Bounded helpers for reading a netCDF-4 file's metadata and numeric variables, meant to be called
 * with libraryMutex held. Every read is checked first against what the file could hold.
 * storedBytes asks HDF5 how many bytes a dataset really stores, and sizeOnDisk gives the whole
 * file's size. mostValuesStored turns either count of bytes into the most values a variable can
 * have. inquire fills a Shape, and readDoubles uses that Shape to refuse a read the bound rules
 * out before it allocates anything.
 */
#include "engine/files/NetcdfReading.h"

#include <hdf5.h>
#include <netcdf_filter.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>

namespace MN::netcdf
{
namespace
{
/** DEFLATE, the compression netCDF-4 writes, expands no stream more than
    1032 times; no value is smaller than a byte. */
constexpr std::uintmax_t largestExpansion = 1032;
} // namespace

std::mutex& libraryMutex()
{
    // A function-local static is built once, and that is thread-safe since C++11, so every caller
    // shares the same lock.
    static std::mutex mutex;
    return mutex;
}

std::uintmax_t sizeOnDisk (const std::string& path) noexcept
{
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size (path, error);
    // A file that cannot be sized counts as 0 bytes, so every bound derived from it refuses the
    // read.
    return error ? 0 : bytes;
}

std::uintmax_t mostValuesDescribed (std::uintmax_t bytes) noexcept
{
    // Saturates instead of overflowing. For example, 1000 bytes allow 1,032,000 values, while a
    // byte count above UINTMAX_MAX / 1032 gives UINTMAX_MAX.
    return bytes > UINTMAX_MAX / largestExpansion ? UINTMAX_MAX : bytes * largestExpansion;
}

std::optional<std::uintmax_t> storedBytes (const std::string& path, const char* variable)
{
    // HDF5 prints the errors netCDF expects (an optional attribute looked for)
    // unless told not to, and the setting holds for the calling thread only.
    H5Eset_auto2 (H5E_DEFAULT, nullptr, nullptr);
    // A result of zero means the file is not HDF5, and a negative one means it could not be
    // checked; both leave the caller to bound by file size.
    if (H5Fis_hdf5 (path.c_str()) <= 0)
        return std::nullopt;
    const hid_t file = H5Fopen (path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return std::nullopt;
    std::optional<std::uintmax_t> bytes;
    // The link is checked before H5Dopen2 so that a missing variable gives nothing, not an error.
    if (H5Lexists (file, variable, H5P_DEFAULT) > 0)
        if (const hid_t dataset = H5Dopen2 (file, variable, H5P_DEFAULT); dataset >= 0)
        {
            // Counts only allocated storage, so a dataset that was declared but never written
            // gives 0.
            bytes = (std::uintmax_t) H5Dget_storage_size (dataset);
            H5Dclose (dataset);
        }
    H5Fclose (file);
    return bytes;
}

size_t Shape::count() const noexcept
{
    size_t n = 1;
    // The product saturates at SIZE_MAX, and a zero length makes it 0. For example, lengths {2, 3,
    // 256} give 1536.
    for (size_t length : lengths)
        n = length != 0 && n > SIZE_MAX / length ? SIZE_MAX : n * length;
    // A variable with no dimensions counts as 0 values, so readDoubles refuses it.
    return lengths.empty() ? 0 : n;
}

std::string Shape::describe() const
{
    std::string text;
    for (size_t k = 0; k < names.size(); ++k)
        text += (k > 0 ? " x " : "") + names[k];
    return text.empty() ? "no dimension" : text;
}

bool Shape::isNamed (std::initializer_list<const char*> expected) const
{
    return names.size() == expected.size() && std::equal (names.begin(), names.end(), expected.begin());
}

bool isNumeric (nc_type type) noexcept
{
    // Accepts the integer and floating types from NC_BYTE to NC_UINT64, excluding characters and
    // strings.
    return type != NC_CHAR && type >= NC_BYTE && type <= NC_UINT64 && type != NC_STRING;
}

std::uintmax_t mostValuesStored (int nc, const Shape& shape, std::uintmax_t bytes)
{
    size_t filters = 0;
    // Any filter, such as compression, lifts the bound to the DEFLATE expansion of the bytes.
    // Without one, each value takes its full type size in the file.
    if (nc_inq_var_filter_ids (nc, shape.id, &filters, nullptr) == NC_NOERR && filters > 0)
        return mostValuesDescribed (bytes);
    size_t valueSize = 0;
    // If the type size is unknown, 1 byte per value is assumed, which gives the loosest bound.
    if (nc_inq_type (nc, shape.type, nullptr, &valueSize) != NC_NOERR || valueSize == 0)
        valueSize = 1;
    return bytes / valueSize;
}

bool readText (int nc, int variable, const char* name, std::string& text)
{
    nc_type type = NC_NAT;
    size_t length = 0;
    if (nc_inq_att (nc, variable, name, &type, &length) != NC_NOERR)
        return false;
    // Character attributes longer than 4096 are refused, which keeps a forged attribute from
    // forcing a large allocation.
    if (type == NC_CHAR && length <= 4096)
    {
        text.assign (length, '\0');
        if (length > 0 && nc_get_att_text (nc, variable, name, text.data()) != NC_NOERR)
            return false;
        // Cuts the text at the first NUL, which drops any trailing padding.
        text.erase (std::find (text.begin(), text.end(), '\0'), text.end());
        return true;
    }
    // A string attribute is accepted only as a single value.
    if (type == NC_STRING && length == 1)
    {
        char* value = nullptr;
        if (nc_get_att_string (nc, variable, name, &value) != NC_NOERR)
            return false;
        text = value != nullptr ? value : "";
        // The string was allocated by netCDF, so it must be released by netCDF.
        nc_free_string (1, &value);
        return true;
    }
    return false;
}

bool inquire (int nc, const char* name, Shape& shape, std::string& problem)
{
    if (nc_inq_varid (nc, name, &shape.id) != NC_NOERR)
        return false;
    int dimensions = 0;
    // More than 8 dimensions would overflow the fixed ids array below, so such a variable is
    // refused.
    if (nc_inq_var (nc, shape.id, nullptr, &shape.type, &dimensions, nullptr, nullptr) != NC_NOERR || dimensions > 8)
        return problem = std::string ("its ") + name + " variable cannot be read", false;
    std::array<int, 8> ids {};
    if (dimensions > 0 && nc_inq_vardimid (nc, shape.id, ids.data()) != NC_NOERR)
        return problem = std::string ("its ") + name + " variable cannot be read", false;
    for (int k = 0; k < dimensions; ++k)
    {
        char dimensionName[NC_MAX_NAME + 1] = {};
        size_t length = 0;
        if (nc_inq_dim (nc, ids[(size_t) k], dimensionName, &length) != NC_NOERR)
            return problem = std::string ("the dimensions of its ") + name + " variable cannot be read", false;
        shape.names.emplace_back (dimensionName);
        shape.lengths.push_back (length);
    }
    return true;
}

bool readDoubles (int nc, const Shape& shape, std::uintmax_t fileBytes, std::vector<double>& values)
{
    const size_t count = shape.count();
    // A zero count, a count above the metadata cap, or a count larger than the file can store are
    // all refused before the resize.
    if (count == 0 || count > largestMetadataValues || count > mostValuesStored (nc, shape, fileBytes))
        return false;
    values.resize (count);
    return nc_get_var_double (nc, shape.id, values.data()) == NC_NOERR;
}

} // namespace MN::netcdf
