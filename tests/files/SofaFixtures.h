#pragma once

// SOFA contents built from known IRs, and the matrix a loader must make of them.

#include "tests/engine/TestSupport.h"
#include "tests/files/SofaWriter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace MN::test
{

/** An M x R x N file (GeneralFIR, SimpleFreeFieldHRIR) whose measurement m
    reaches receiver r through irs[r][m]: the matrix of outputs x inputs. */
inline SofaContent measurementsFile (const std::string& convention, const Test::IrSet& irs)
{
    const size_t r = irs.size();
    const size_t m = irs[0].size();
    const size_t n = irs[0][0].size();
    SofaContent content;
    content.convention = convention;
    content.irDimensions = { { "M", m }, { "R", r }, { "N", n } };
    content.ir.resize (m * r * n);
    for (size_t mi = 0; mi < m; ++mi)
        for (size_t ri = 0; ri < r; ++ri)
            for (size_t k = 0; k < n; ++k)
                content.ir[(mi * r + ri) * n + k] = irs[ri][mi][k];
    content.delayDimensions = { { "I", 1 }, { "R", r } };
    content.delay.assign (r, 0.0);
    return content;
}

/** A SingleRoomMIMOSRIR file: measurement m's emitter e reaches receiver r
    through measurements[m][r][e], laid out M x R x E x N or M x R x N x E. */
inline SofaContent emittersFile (const std::vector<Test::IrSet>& measurements, bool emitterLast)
{
    const size_t m = measurements.size();
    const size_t r = measurements[0].size();
    const size_t e = measurements[0][0].size();
    const size_t n = measurements[0][0][0].size();
    SofaContent content;
    content.convention = "SingleRoomMIMOSRIR";
    content.dataType = "FIR-E";
    content.irDimensions = emitterLast ? SofaDimensions { { "M", m }, { "R", r }, { "N", n }, { "E", e } }
                                       : SofaDimensions { { "M", m }, { "R", r }, { "E", e }, { "N", n } };
    content.ir.resize (m * r * e * n);
    for (size_t mi = 0; mi < m; ++mi)
        for (size_t ri = 0; ri < r; ++ri)
            for (size_t ei = 0; ei < e; ++ei)
                for (size_t k = 0; k < n; ++k)
                    content.ir[emitterLast ? ((mi * r + ri) * n + k) * e + ei : ((mi * r + ri) * e + ei) * n + k] = measurements[mi][ri][ei][k];
    content.delayDimensions = { { "I", 1 }, { "R", r } };
    content.delay.assign (r, 0.0);
    return content;
}

/** Each IR behind its delay (delays[o][i] samples of silence), all padded to the longest. */
inline Test::IrSet delayed (const Test::IrSet& irs, const std::vector<std::vector<int>>& delays)
{
    size_t longest = 0;
    for (size_t o = 0; o < irs.size(); ++o)
        for (size_t i = 0; i < irs[o].size(); ++i)
            longest = std::max (longest, irs[o][i].size() + (size_t) delays[o][i]);
    Test::IrSet out = irs;
    for (size_t o = 0; o < irs.size(); ++o)
        for (size_t i = 0; i < irs[o].size(); ++i)
        {
            std::vector<float> cell ((size_t) delays[o][i], 0.0f);
            cell.insert (cell.end(), irs[o][i].begin(), irs[o][i].end());
            cell.resize (longest, 0.0f);
            out[o][i] = cell;
        }
    return out;
}

} // namespace MN::test
