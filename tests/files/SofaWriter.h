#pragma once

// Writes SOFA files (netCDF-4 on HDF5) with the netCDF C library, as measuring
// tools do: the global attributes, dimensions and position variables a
// convention asks for, then Data.IR, Data.SamplingRate and Data.Delay.

#include <netcdf.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace MN::test
{

/** A named dimension and its length, in the order a variable is laid out. */
using SofaDimensions = std::vector<std::pair<std::string, size_t>>;

struct SofaContent
{
    std::string convention = "GeneralFIR";
    std::string conventionVersion = "1.0";
    std::string dataType = "FIR";
    /** Data.IR's dimensions; their names are also the file's dimensions. */
    SofaDimensions irDimensions { { "M", 1 }, { "R", 1 }, { "N", 1 } };
    std::vector<double> ir; // row-major in irDimensions' order
    SofaDimensions rateDimensions { { "I", 1 } };
    std::vector<double> sampleRate { 48000.0 };
    SofaDimensions delayDimensions { { "I", 1 }, { "R", 1 } };
    std::vector<double> delay { 0.0 }; // empty: no Data.Delay variable
    bool deflate = false;              // as most tools write it
    bool writeIr = true;               // false: Data.IR declared, never written (a forged file)
    bool zeroFill = false;             // unwritten Data.IR reads as 0, not as netCDF's fill value
    std::string comment;               // the global Comment: bytes that make a file larger
    // Positions: three coordinates per item; one item (I x C) or one per measurement (M x C).
    std::vector<double> sourcePositions; // empty: measurement k at azimuth 360 k / M, elevation 0, 1.5 m
    std::string sourceType = "spherical";
    std::string sourceUnits;   // empty: the convention's for the type
    std::vector<double> listenerPosition { 0.0, 0.0, 0.0 };
    std::vector<double> listenerView { 1.0, 0.0, 0.0 };
    std::string listenerViewType = "cartesian";
    std::vector<double> listenerUp { 0.0, 0.0, 1.0 };
};

namespace sofa_writer
{
    inline size_t lengthOf (const SofaDimensions& dimensions, const std::string& name, size_t fallback)
    {
        for (const auto& [n, length] : dimensions)
            if (n == name)
                return length;
        return fallback;
    }

    class NcFile
    {
    public:
        explicit NcFile (const std::string& path) { ok = nc_create (path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id) == NC_NOERR; }
        ~NcFile()
        {
            if (ok)
                nc_close (id);
        }
        NcFile (const NcFile&) = delete;
        NcFile& operator= (const NcFile&) = delete;

        bool close()
        {
            ok = ok && nc_close (id) == NC_NOERR;
            const bool closed = ok;
            ok = false;
            return closed;
        }

        void text (int variable, const std::string& name, const std::string& value)
        {
            ok = ok && nc_put_att_text (id, variable, name.c_str(), value.size(), value.c_str()) == NC_NOERR;
        }

        int dimension (const std::string& name, size_t length)
        {
            int dim = -1;
            if (ok && nc_inq_dimid (id, name.c_str(), &dim) == NC_NOERR)
                return dim;
            ok = ok && nc_def_dim (id, name.c_str(), length, &dim) == NC_NOERR;
            return dim;
        }

        int variable (const std::string& name, const SofaDimensions& dimensions)
        {
            std::vector<int> dims;
            for (const auto& [dimName, length] : dimensions)
                dims.push_back (dimension (dimName, length));
            int var = -1;
            ok = ok && nc_def_var (id, name.c_str(), NC_DOUBLE, (int) dims.size(), dims.data(), &var) == NC_NOERR;
            return var;
        }

        void put (int variable, const std::vector<double>& values)
        {
            ok = ok && nc_put_var_double (id, variable, values.data()) == NC_NOERR;
        }

        int id = -1;
        bool ok = false;
    };
}

/** Writes content as a SOFA file; false when the netCDF library failed. */
inline bool writeSofaFile (const std::filesystem::path& path, const SofaContent& content)
{
    using sofa_writer::lengthOf;
    sofa_writer::NcFile file (path.string());
    const SofaDimensions& irDims = content.irDimensions;
    const size_t m = lengthOf (irDims, "M", 1);
    const size_t r = lengthOf (irDims, "R", 1);
    const size_t e = lengthOf (irDims, "E", 1);

    const std::pair<const char*, std::string> globals[] = {
        { "Conventions", "SOFA" }, { "Version", content.conventionVersion == "1.0" ? "1.0" : "2.1" },
        { "SOFAConventions", content.convention }, { "SOFAConventionsVersion", content.conventionVersion },
        { "APIName", "vevidove tests" }, { "APIVersion", "1.0" }, { "DataType", content.dataType },
        { "RoomType", "free field" }, { "Title", "test matrix" }, { "DateCreated", "2024-01-01 00:00:00" },
        { "DateModified", "2024-01-01 00:00:00" }, { "AuthorContact", "tests" }, { "Organization", "tests" },
        { "License", "none" }, { "Comment", content.comment },
    };
    for (const auto& [name, value] : globals)
        file.text (NC_GLOBAL, name, value);

    // Fixed dimensions first, so every variable below finds them.
    file.dimension ("I", 1);
    file.dimension ("C", 3);
    for (const auto& [name, length] : irDims)
        file.dimension (name, length);
    file.dimension ("M", m);
    file.dimension ("R", r);
    file.dimension ("E", e);

    const auto byItem = [m] (const std::vector<double>& values) {
        return values.size() == 3 ? SofaDimensions { { "I", 1 }, { "C", 3 } } : SofaDimensions { { "M", m }, { "C", 3 } };
    };
    const int listener = file.variable ("ListenerPosition", byItem (content.listenerPosition));
    const int receivers = file.variable ("ReceiverPosition", { { "R", r }, { "C", 3 }, { "I", 1 } });
    const int sources = file.variable ("SourcePosition", { { "M", m }, { "C", 3 } });
    const int emitters = file.variable ("EmitterPosition", { { "E", e }, { "C", 3 }, { "I", 1 } });
    const int listenerUp = file.variable ("ListenerUp", byItem (content.listenerUp));
    const int listenerView = file.variable ("ListenerView", byItem (content.listenerView));
    const auto type = [&file] (int var, const std::string& name) {
        file.text (var, "Type", name);
        file.text (var, "Units", name == "spherical" ? "degree, degree, metre" : "metre");
    };
    for (int var : { listener, receivers, emitters, listenerUp })
        type (var, "cartesian");
    type (listenerView, content.listenerViewType);
    type (sources, content.sourceType);
    if (! content.sourceUnits.empty())
        file.text (sources, "Units", content.sourceUnits);

    const int ir = file.variable ("Data.IR", irDims);
    if (file.ok && content.deflate)
        file.ok = nc_def_var_deflate (file.id, ir, 1, 1, 4) == NC_NOERR;
    if (file.ok && content.zeroFill)
    {
        const double zero = 0.0;
        file.ok = nc_def_var_fill (file.id, ir, NC_FILL, &zero) == NC_NOERR;
    }
    const int rate = file.variable ("Data.SamplingRate", content.rateDimensions);
    file.text (rate, "Units", "hertz");
    const int delay = content.delay.empty() ? -1 : file.variable ("Data.Delay", content.delayDimensions);

    if (file.ok)
        file.ok = nc_enddef (file.id) == NC_NOERR;
    file.put (listener, content.listenerPosition);
    std::vector<double> receiverPositions (r * 3, 0.0);
    for (size_t k = 0; k < r; ++k)
        receiverPositions[k * 3 + 1] = k % 2 == 0 ? 0.09 : -0.09;
    file.put (receivers, receiverPositions);
    std::vector<double> sourcePositions = content.sourcePositions;
    if (sourcePositions.empty())
    {
        sourcePositions.assign (m * 3, 0.0);
        for (size_t k = 0; k < m; ++k)
        {
            sourcePositions[k * 3] = 360.0 * (double) k / (double) m;
            sourcePositions[k * 3 + 2] = 1.5;
        }
    }
    file.put (sources, sourcePositions);
    file.put (emitters, std::vector<double> (e * 3, 0.0));
    file.put (listenerUp, content.listenerUp);
    file.put (listenerView, content.listenerView);
    if (content.writeIr)
        file.put (ir, content.ir);
    file.put (rate, content.sampleRate);
    if (delay >= 0)
        file.put (delay, content.delay);
    return file.close();
}

} // namespace MN::test
