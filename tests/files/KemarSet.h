#pragma once

// Debian's real HRTF set (MIT's KEMAR, normal pinna: 710 directions x 2 ears,
// 44.1 kHz), read straight through the netCDF library, so tests can check
// what vevidove makes of it against the file itself.

#include <netcdf.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace MN::test
{

struct KemarSet
{
    static constexpr const char* path = "/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa";

    /** Why a test of it is skipped; empty when the file is there. */
    static std::string skipReason()
    {
        return std::filesystem::exists (path) ? std::string()
                                              : std::string (path) + " is not installed (Debian package libmysofa1; scripts/setup.sh installs it)";
    }

    size_t measurements = 0;
    size_t receivers = 0;
    size_t length = 0;
    int rate = 0;
    std::vector<double> sources; // [m][azimuth, elevation, distance], spherical
    std::vector<double> ir;      // [m][r][n]
    std::vector<double> delays;  // as stored

    /** False when the file is not laid out as Debian ships it. */
    bool read()
    {
        int nc = -1;
        if (nc_open (path, NC_NOWRITE, &nc) != NC_NOERR)
            return false;
        bool ok = dimension (nc, "M", measurements) && dimension (nc, "R", receivers) && dimension (nc, "N", length);
        char type[32] = {};
        int id = -1;
        ok = ok && nc_inq_varid (nc, "SourcePosition", &id) == NC_NOERR && nc_get_att_text (nc, id, "Type", type) == NC_NOERR
          && std::string (type).rfind ("spherical", 0) == 0;
        ok = ok && values (nc, "SourcePosition", measurements * 3, sources) && values (nc, "Data.IR", measurements * receivers * length, ir);
        std::vector<double> rates;
        ok = ok && values (nc, "Data.SamplingRate", 1, rates) && values (nc, "Data.Delay", receivers, delays);
        rate = ok ? (int) rates[0] : 0;
        nc_close (nc);
        return ok;
    }

    /** The measurement nearest to a direction, by the haversine formula (the
        file's listener looks along x with z up, so its angles are the listener's). */
    size_t nearest (double azimuth, double elevation, double& degrees) const
    {
        const double pi = 3.14159265358979323846;
        size_t best = 0;
        degrees = 1000.0;
        for (size_t m = 0; m < measurements; ++m)
        {
            const double phi1 = elevation * pi / 180, phi2 = sources[m * 3 + 1] * pi / 180;
            const double dl = (sources[m * 3] - azimuth) * pi / 180;
            const double h = std::pow (std::sin ((phi2 - phi1) / 2), 2) + std::cos (phi1) * std::cos (phi2) * std::pow (std::sin (dl / 2), 2);
            const double angle = 2 * std::asin (std::sqrt (std::min (1.0, h))) * 180 / pi;
            if (angle < degrees - 1e-9)
            {
                degrees = angle;
                best = m;
            }
        }
        return best;
    }

    /** Measurement m's IR to receiver r, as stored. */
    std::vector<float> response (size_t m, size_t r) const
    {
        const double* first = ir.data() + (m * receivers + r) * length;
        return std::vector<float> (first, first + length);
    }

private:
    static bool dimension (int nc, const char* name, size_t& length)
    {
        int id = -1;
        return nc_inq_dimid (nc, name, &id) == NC_NOERR && nc_inq_dimlen (nc, id, &length) == NC_NOERR;
    }

    static bool values (int nc, const char* name, size_t count, std::vector<double>& out)
    {
        int id = -1;
        int dims = 0;
        int ids[8] {};
        if (nc_inq_varid (nc, name, &id) != NC_NOERR || nc_inq_varndims (nc, id, &dims) != NC_NOERR || dims > 8
            || nc_inq_vardimid (nc, id, ids) != NC_NOERR)
            return false;
        size_t total = 1;
        for (int d = 0; d < dims; ++d)
        {
            size_t length = 0;
            nc_inq_dimlen (nc, ids[d], &length);
            total *= length;
        }
        if (total != count)
            return false;
        out.resize (count);
        return nc_get_var_double (nc, id, out.data()) == NC_NOERR;
    }
};

} // namespace MN::test
