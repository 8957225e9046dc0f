# JUCE 7.0.5 maps discrete channel k of a bus to VST3 speaker bit k + 27, which
# runs past bit 63 from channel 37 on: a 64-channel discrete bus then reaches
# the host with colliding bits (63 distinct speakers). We build against a copy
# of that one header in which discrete layouts of more than 37 channels use the
# lowest bits in channel order, and such arrangements read back as discrete
# channels. The same copy keeps the wrapper's block path free of allocations:
# JUCE copies each input bus's channel mapping (a 64-channel layout and its
# channel map, both on the heap) once per block; a reference does the same work.
# The edits are made here, on a copy in the build tree, and fail the configure
# step loudly if the JUCE header no longer matches.

set(VEVIDOVE_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/patched-juce")
set(_vst3CommonIn "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h")
set(_vst3CommonOut "${VEVIDOVE_PATCHED_JUCE_DIR}/juce_audio_processors/format_types/juce_VST3Common.h")

file(READ "${_vst3CommonIn}" _vst3Common)

set(_orderAnchor "static Array<AudioChannelSet::ChannelType> getSpeakerOrder (Steinberg::Vst::SpeakerArrangement arr)\n{\n")
set(_orderPatch "${_orderAnchor}    if (wideDiscreteChannelCount (arr) > 0)\n    {\n        Array<AudioChannelSet::ChannelType> discrete;\n        for (int i = 0; i < wideDiscreteChannelCount (arr); ++i)\n            discrete.add (static_cast<AudioChannelSet::ChannelType> (AudioChannelSet::discreteChannel0 + i));\n        return discrete;\n    }\n\n")

set(_arrangementAnchor "static Steinberg::Vst::SpeakerArrangement getVst3SpeakerArrangement (const AudioChannelSet& channels) noexcept\n{\n")
set(_arrangementPatch "${_arrangementAnchor}    if (channels.isDiscreteLayout() && channels.size() > maxNarrowDiscreteChannels && channels.size() <= 64)\n        return channels.size() == 64 ? ~(Steinberg::Vst::SpeakerArrangement) 0\n                                     : (((Steinberg::Vst::SpeakerArrangement) 1 << channels.size()) - 1);\n\n")

set(_helpers "// vevidove: wide discrete buses use the lowest speaker bits in channel order.\nstatic constexpr int maxNarrowDiscreteChannels = 37;\n\nstatic int wideDiscreteChannelCount (Steinberg::Vst::SpeakerArrangement arr) noexcept\n{\n    const auto count = Steinberg::Vst::SpeakerArr::getChannelCount (arr);\n    return count > maxNarrowDiscreteChannels ? count : 0;\n}\n\n")

set(_mappingCopy "            const auto mapping = map[busIndex];\n")
set(_mappingReference "            const auto& mapping = map[busIndex];\n")

foreach(_anchor IN ITEMS _orderAnchor _arrangementAnchor _mappingCopy)
    string(FIND "${_vst3Common}" "${${_anchor}}" _at)
    if(_at EQUAL -1)
        message(FATAL_ERROR "juce_VST3Common.h does not match the expected JUCE 7.0.5 text (${_anchor})")
    endif()
endforeach()

string(REPLACE "${_orderAnchor}" "${_helpers}${_orderPatch}" _vst3Common "${_vst3Common}")
string(REPLACE "${_arrangementAnchor}" "${_arrangementPatch}" _vst3Common "${_vst3Common}")
string(REPLACE "${_mappingCopy}" "${_mappingReference}" _vst3Common "${_vst3Common}")

file(WRITE "${_vst3CommonOut}.tmp" "${_vst3Common}")
file(COPY_FILE "${_vst3CommonOut}.tmp" "${_vst3CommonOut}" ONLY_IF_DIFFERENT)
file(REMOVE "${_vst3CommonOut}.tmp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vst3CommonIn}")
