/*
 * Checks the processor's properties through the shared fixture: how an FFT size request maps onto
 * the four choices, how the last path and its directory follow the mode, how the drop-down list is
 * stored as one newline-joined setting, the settings' defaults, and each parameter's id, name,
 * label, default and range. The table-driven tests reset or overwrite the value they check at the
 * start of each case, so no case depends on the one before it.
 */
#include "tests/support/ProcessorFixture.h"

namespace
{
using PropertiesTest = MN::test::ProcessorFixture;

// One FFT case: the size asked for, whether setFftSize reports success, and the choice name
// expected afterwards.
struct FftRequest
{
    int requested;
    bool accepted;
    const char* selectedChoice;
};

TEST_F (PropertiesTest, SetFftSizeSelectsTheChoiceThatFitsOrRefuses)
{
    // Worked example: 1200 lies between 1024 and 2048, so the 2048 choice is selected; 512 is
    // below 1024, so the call returns false and the choice reset to 1024 stays.
    const FftRequest cases[] {
        { 2048, true, "2048" },
        { 1024, true, "1024" },
        { 512, false, "1024" },   // below the smallest choice: nothing changes
        { 16384, true, "8192" },  // past the largest choice
        { 1200, true, "2048" },   // not a power-of-two multiple: the next larger size
        { 4097, true, "8192" },
        { 8192, true, "8192" },
    };

    for (const auto& c : cases)
    {
        // Each case starts from choice index 0 (1024), so a refused request can be seen to leave
        // exactly that choice.
        properties().getFftSizeParameter() = 0;
        EXPECT_EQ (properties().setFftSize (c.requested), c.accepted) << c.requested;
        EXPECT_EQ (properties().getFftSizeParameter().getCurrentChoiceName(), c.selectedChoice) << c.requested;
        // The integer size must agree with the choice name, e.g. "4096" gives 4096.
        EXPECT_EQ (properties().getFftSize(), juce::String (c.selectedChoice).getIntValue());
    }
}

TEST_F (PropertiesTest, LastDirectoryEndsBeforeTheLastSeparatorOfEitherKind)
{
    // A path with no separator, and the empty path, come back unchanged rather than as an empty
    // directory.
    const std::pair<const char*, const char*> cases[] {
        { "/home/ada/IR/hall.wav", "/home/ada/IR" },
        { "C:\\IR\\hall.wav", "C:\\IR" },
        { "D:\\rooms/big\\hall.wav", "D:\\rooms/big" },
        { "hall.wav", "hall.wav" },
        { "", "" },
    };

    for (const auto& [path, directory] : cases)
    {
        properties().setLastPath (MN::PropertiesBase::multi, path);
        EXPECT_EQ (properties().getLastDirectory(), directory) << path;
    }
}

TEST_F (PropertiesTest, LastPathFollowsTheCurrentMode)
{
    properties().setLastPath (MN::PropertiesBase::multi, "/ir/multi.wav");
    properties().setLastPath (MN::PropertiesBase::oneToOne, "/ir/diag.wav");
    // Seven is no mode the parameter offers; the check below shows it did not disturb the Multi
    // path.
    properties().setLastPath (7, "/ir/ignored.wav");

    EXPECT_EQ (properties().getLastPath(), "/ir/multi.wav");
    // In Mono mode the getter returns an empty string, and neither these reads nor the earlier
    // writes created a MonoLastPath setting.
    properties().getModeParameter() = MN::PropertiesBase::mono;
    EXPECT_EQ (properties().getLastPath(), "");
    EXPECT_FALSE (properties().getSettings().hasProperty ("MonoLastPath"));
}

TEST_F (PropertiesTest, DropDownListStoresTwoOrMoreAndRemovesEveryMatch)
{
    auto stored = [this] { return properties().getSettings().getProperty ("DropDownList").toString(); };

    EXPECT_TRUE (properties().getDropDownList().isEmpty());

    // A single entry is not stored at all: the list appears in the settings only with two or more
    // entries.
    properties().setDropDownList ({ "/only" });
    EXPECT_FALSE (properties().getSettings().hasProperty ("DropDownList"));

    // Duplicates are kept as given, joined with newlines in insertion order.
    properties().setDropDownList ({ "/a", "/b", "/a" });
    EXPECT_EQ (stored(), "/a\n/b\n/a");
    EXPECT_EQ (properties().getDropDownList(), juce::StringArray ({ "/a", "/b", "/a" }));

    properties().removeFromDropDownList ("/A"); // case-sensitive: no match
    EXPECT_EQ (stored(), "/a\n/b\n/a");

    // Removal drops every exact match, here both "/a" entries, leaving "/b".
    properties().removeFromDropDownList ("/a");
    EXPECT_EQ (stored(), "/b");

    // Removing the last entry leaves an empty stored string, which reads back as an empty list.
    properties().removeFromDropDownList ("/b");
    EXPECT_EQ (stored(), "");
    EXPECT_TRUE (properties().getDropDownList().isEmpty());
}

TEST_F (PropertiesTest, SettingsDefaults)
{
    const auto guiSize = properties().getGuiSize();
    EXPECT_EQ (guiSize.width, 1024);
    EXPECT_EQ (guiSize.height, 850);
    EXPECT_EQ (properties().getAutoreloadPeriod(), 1000);
    EXPECT_EQ (properties().getSamplesPerBlock(), 512);
}

TEST_F (PropertiesTest, ParametersHaveTheirIdsRangesDefaultsAndLabels)
{
    auto& parameters = processor->getParameters();
    // The loop indexes the parallel arrays by position, so the count must be exactly seven before
    // it runs.
    ASSERT_EQ (parameters.size(), 7);

    const char* ids[] { "INS", "OUTS", "WGAIN", "FFTSIZE", "MODE", "ZeroLatency", "FilterAutoreload" };
    const char* names[] { "Inputs", "Outputs", "Output Gain", "FFT:", "Mode", "Enables zero-latency", "Autoreload current matrix" };
    const char* labels[] { "Ins:", "Outs:", "", "", "", "", "" };
    const float plainDefaults[] { 2.0f, 2.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
    const std::pair<float, float> ranges[] { { 1, 64 }, { 1, 64 }, { -24, 24 }, { 0, 3 }, { 0, 2 }, { 0, 1 }, { 0, 1 } };

    for (int i = 0; i < 7; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), ids[i]);
        EXPECT_EQ (parameter->getName (100), names[i]);
        EXPECT_EQ (parameter->getLabel(), labels[i]);
        // Defaults are compared in plain units by converting the normalised default back; MODE's
        // default 1 is Multi among three choices.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), plainDefaults[i]) << ids[i];
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().start, ranges[i].first) << ids[i];
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().end, ranges[i].second) << ids[i];
    }

    // FFTSIZE's plain range 0 to 3 indexes these four sizes, and MODE's 0 to 2 these three modes.
    EXPECT_EQ (properties().getFftSizeParameter().choices, juce::StringArray ({ "1024", "2048", "4096", "8192" }));
    EXPECT_EQ (properties().getModeParameter().choices, juce::StringArray ({ "Mono", "Multi", "One-to-One" }));
}
}
