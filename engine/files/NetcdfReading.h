#pragma once

#include <netcdf.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/** Bounded reads of a netCDF-4 file's variables and attributes, for the SOFA
    readers. Nothing throws; every read is bounded by what the file can hold. */
namespace MN::netcdf
{

/** netCDF and the HDF5 library below it keep global state without locks:
    every call into them is made under this one. */
std::mutex& libraryMutex();

/** Enough for any real file; keeps a forged one from asking for absurd reads of metadata. */
constexpr size_t largestMetadataValues = size_t (1) << 24;

std::uintmax_t sizeOnDisk (const std::string& path) noexcept;

/** Most values any file of `bytes` bytes can describe, compressed at best. */
std::uintmax_t mostValuesDescribed (std::uintmax_t bytes) noexcept;

/** Bytes the file stores for a variable: netCDF-4 keeps it as an HDF5
    dataset, and data never written takes no storage, whatever the file's
    other contents (a long attribute) add to its size. Nothing when the
    file is not HDF5 (then the file's size bounds it). Silences HDF5's error
    printing on the calling thread. Under libraryMutex. */
std::optional<std::uintmax_t> storedBytes (const std::string& path, const char* variable);

/** An open file, closed with its owner. Under libraryMutex. */
class Dataset
{
public:
    explicit Dataset (const std::string& path) { status = nc_open (path.c_str(), NC_NOWRITE, &id); }
    ~Dataset()
    {
        if (status == NC_NOERR)
            nc_close (id);
    }
    Dataset (const Dataset&) = delete;
    Dataset& operator= (const Dataset&) = delete;

    int id = -1;
    int status = NC_NOERR;
};

/** A variable's id, element type and named dimensions. */
struct Shape
{
    int id = -1;
    nc_type type = NC_NAT;
    std::vector<std::string> names;
    std::vector<size_t> lengths;

    size_t count() const noexcept;
    /** "M x R x N", or "no dimension". */
    std::string describe() const;
    bool isNamed (std::initializer_list<const char*> expected) const;
};

bool isNumeric (nc_type type) noexcept;

/** Most values the variable can hold in a file of `bytes` bytes, checked
    before anything is read or allocated for it: netCDF reads a value never
    written as its fill value, so a declared size alone costs memory and time
    however small the file is. Stored as it is, its values are in the file;
    through a filter (compression), no more than DEFLATE can expand to. */
std::uintmax_t mostValuesStored (int nc, const Shape& shape, std::uintmax_t bytes);

/** A text attribute (of NC_GLOBAL or a variable); false when absent or not text. */
bool readText (int nc, int variable, const char* name, std::string& text);

/** False when the variable is missing (problem stays empty) or cannot be inquired (problem says so). */
bool inquire (int nc, const char* name, Shape& shape, std::string& problem);

/** All of a numeric variable's values, when the file of fileBytes bytes can hold them. */
bool readDoubles (int nc, const Shape& shape, std::uintmax_t fileBytes, std::vector<double>& values);

} // namespace MN::netcdf
