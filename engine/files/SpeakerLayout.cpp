/*
 * Builds a fixed table of named loudspeaker layouts on the first call to speakerLayouts and serves
 * name lookups from it. makeLayouts builds the layouts from shared left, right and centre
 * speakers, extends 7.0 into 7.0.4, and uses ring for evenly spaced horizontal layouts.
 * findSpeakerLayout hands out pointers into that table, which is never changed and so stays valid
 * until the program exits.
 */
#include "engine/files/SpeakerLayout.h"

namespace MN
{
namespace
{
/** A horizontal ring of count speakers, the first ahead, then counter-clockwise; they go by number. */
SpeakerLayout ring (const std::string& name, int count)
{
    SpeakerLayout layout { name, {} };
    for (int k = 0; k < count; ++k)
    {
        // Azimuths above 180 fold into the negative range. With count 8, k 5 gives 225, stored as
        // -135, while k 4 gives exactly 180 and is kept.
        const double azimuth = 360.0 * k / count;
        layout.speakers.push_back ({ {}, { azimuth > 180.0 ? azimuth - 360.0 : azimuth, 0.0 } });
    }
    return layout;
}

std::vector<SpeakerLayout> makeLayouts()
{
    // Angles of ITU-R BS.775 (5.0) and BS.2051 (7.0, 7.0.4), the height
    // speakers at 45 degrees; channels in BS.2051's order, the LFE left out.
    const SpeakerLayout::Speaker left { "L", { 30, 0 } }, right { "R", { -30, 0 } }, centre { "C", { 0, 0 } };
    const std::vector<SpeakerLayout::Speaker> sevenZero {
        left, right, centre, { "Lss", { 90, 0 } }, { "Rss", { -90, 0 } }, { "Lrs", { 135, 0 } }, { "Rrs", { -135, 0 } },
    };
    // A copy, so 7.0.4 starts with 7.0's channels in the same order and adds the four height
    // speakers after them.
    std::vector<SpeakerLayout::Speaker> sevenZeroFour = sevenZero;
    sevenZeroFour.insert (sevenZeroFour.end(), { { "Ltf", { 45, 45 } }, { "Rtf", { -45, 45 } }, { "Ltr", { 135, 45 } }, { "Rtr", { -135, 45 } } });
    return {
        { "stereo", { left, right } },
        { "quad", { { "L", { 45, 0 } }, { "R", { -45, 0 } }, { "Ls", { 135, 0 } }, { "Rs", { -135, 0 } } } },
        { "5.0", { left, right, centre, { "Ls", { 110, 0 } }, { "Rs", { -110, 0 } } } },
        { "7.0", sevenZero },
        { "7.0.4", sevenZeroFour },
        ring ("octagon", 8),
        { "cube",
          { { "FLU", { 45, 45 } }, { "FRU", { -45, 45 } }, { "BLU", { 135, 45 } }, { "BRU", { -135, 45 } },
            { "FLD", { 45, -45 } }, { "FRD", { -45, -45 } }, { "BLD", { 135, -45 } }, { "BRD", { -135, -45 } } } },
        ring ("ring16", 16),
    };
}
} // namespace

std::string SpeakerLayout::speakerNames() const
{
    std::string text;
    for (const Speaker& speaker : speakers)
        if (! speaker.name.empty())
            text += (text.empty() ? "" : " ") + speaker.name;
    return text;
}

const std::vector<SpeakerLayout>& speakerLayouts()
{
    // A function-local static is built once, and C++ makes that first initialisation thread-safe.
    static const std::vector<SpeakerLayout> layouts = makeLayouts();
    return layouts;
}

const SpeakerLayout* findSpeakerLayout (const std::string& name) noexcept
{
    // A linear, case-sensitive scan in table order that returns the first match.
    for (const SpeakerLayout& layout : speakerLayouts())
        if (layout.name == name)
            return &layout;
    return nullptr;
}

} // namespace MN
