#pragma once

#include "engine/files/Direction.h"

#include <string>
#include <vector>

namespace MN
{

/** A named loudspeaker layout: its speakers in channel order, each with the
    direction it stands in. None has an LFE channel: a low-frequency channel
    has no direction, so it is left to the user. */
struct SpeakerLayout
{
    struct Speaker
    {
        /** "L"; empty in the rings, whose speakers go by number. */
        std::string name;
        Direction direction;
    };

    std::string name;
    std::vector<Speaker> speakers;

    int size() const noexcept { return (int) speakers.size(); }
    /** "L R C Ls Rs"; empty for a ring. */
    std::string speakerNames() const;
};

/** stereo, quad, 5.0, 7.0, 7.0.4, octagon, cube and ring16, in that order. */
const std::vector<SpeakerLayout>& speakerLayouts();
/** The layout of that name (exactly), or null. */
const SpeakerLayout* findSpeakerLayout (const std::string& name) noexcept;

} // namespace MN
