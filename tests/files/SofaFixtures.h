#pragma once

// SOFA contents built from known IRs, and the matrix a loader must make of them.

#include "tests/engine/TestSupport.h"
#include "tests/files/SofaWriter.h"

#include <algorithm>
#include <string>
#include <utility>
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

/** A set whose listener looks to the left (the file's y axis), with
    measurements, as the listener hears them, at quad's four directions, each
    after two decoys 4 and 5 degrees away (quad takes measurements 3, 6, 9 and
    12), and one more at 0/80; its right ear 2 samples late. */
struct QuadSet
{
    SofaContent content;
    Test::IrSet ears;
    std::vector<size_t> quad; // the measurement of each quad direction

    explicit QuadSet (bool sphericalView)
    {
        std::vector<std::pair<double, double>> heard;
        for (double azimuth : { 45.0, -45.0, 135.0, -135.0 })
        {
            heard.push_back ({ azimuth - 4, 0 });
            heard.push_back ({ azimuth + 4, 3 });
            quad.push_back (heard.size());
            heard.push_back ({ azimuth, 0 });
        }
        heard.push_back ({ 0, 80 });
        ears = Test::makeIrSet (2, (int) heard.size(), 64, 51);
        content = measurementsFile ("SimpleFreeFieldHRIR", ears);
        content.delay = { 0.0, 2.0 };
        if (sphericalView)
        {
            content.listenerView = { 90, 0, 1 };
            content.listenerViewType = "spherical";
        }
        else
        {
            content.listenerView = { 0, 1, 0 };
        }
        for (const auto& [azimuth, elevation] : heard)
            content.sourcePositions.insert (content.sourcePositions.end(), { azimuth + 90, elevation, 1.5 });
    }

    /** The IRs of the quad measurements behind their delays, [output][input]. */
    Test::IrSet quadIrs() const
    {
        Test::IrSet irs (2);
        for (size_t o = 0; o < 2; ++o)
            for (size_t m : quad)
                irs[o].push_back (ears[o][m]);
        return delayed (irs, { { 0, 0, 0, 0 }, { 2, 2, 2, 2 } });
    }
};

} // namespace MN::test
