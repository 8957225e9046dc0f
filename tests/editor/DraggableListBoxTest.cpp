// The editor's list of IR files: the five description lines read from real
// files of several formats, selection and its change message, the drag
// description of a row, and the timed bubble notice.

#include "editor/DraggableListBox.h"
#include "processor/MNAudioProcessor.h"

#include "tests/loading/SoundFileWriter.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{

// Counts the list's change messages; the tests poll this count with waitFor or pump messages
// before reading it, because the notices arrive later through the message loop rather than inside
// the call that selects.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Writes real sound files into a temporary folder, adds them to the list, and routes the list's
// descriptions through the processor's editor model, so every expected line below is the text
// describeForInfo produces.
class DraggableListBoxTest : public ::testing::Test
{
protected:
    // The format argument takes libsndfile container and sample-format flags. A failed write is
    // reported with the file's name, but the test goes on, and the juce::File is returned either
    // way.
    juce::File write (const std::string& name, int channels, int frames, int rate, int format)
    {
        const auto path = folder / name;
        EXPECT_TRUE (MN::test::writeSoundFile (path, MN::test::markedChannels (channels, frames), rate, format)) << name;
        return juce::File (path.string());
    }

    // The list owns the heap copy it is given. updateContent must follow each addition so that
    // getNumRows and the row indices used by readFileInfo and selectFile include the new file.
    void add (const juce::File& file)
    {
        list.files.add (new juce::File (file));
        list.updateContent();
    }

    // readFileInfo takes its lines from describe. It is set here, once the fixture's members
    // exist, because the lambda reaches the processor through this.
    void SetUp() override
    {
        list.describe = [this] (const juce::File& file) { return processor.getEditorModel().describeForInfo (file.getFullPathName()); };
    }

    // Declared before processor and list, so the folder is created first and removed last, after
    // the list and the processor are gone.
    MN::test::TemporaryFolder folder;
    MNAudioProcessor processor;
    MN::DraggableListBox list { "IrFileList" };
};

TEST_F (DraggableListBoxTest, AFileIsDescribedInFiveLines)
{
    struct Case
    {
        const char* name;
        int channels;
        int frames;
        int rate;
        int format;
        juce::StringArray lines;
    };
    // Each case gives a channel count, frame count, rate and libsndfile format. The five expected
    // lines are the container, the sample format, "samples:" with the frame count, "Fs:" with the
    // rate, and mono, stereo or "N channels".
    const Case cases[] = {
        { "float.wav", 1, 1000, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
          { "WAV (Microsoft)", "32 bit float", "samples: 1000", "Fs: 48000", "mono" } },
        { "int24.wav", 2, 777, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_24,
          { "WAV (Microsoft)", "Signed 24 bit PCM", "samples: 777", "Fs: 44100", "stereo" } },
        { "four.w64", 4, 1500, 96000, SF_FORMAT_W64 | SF_FORMAT_PCM_16,
          { "W64 (SoundFoundry WAVE 64)", "Signed 16 bit PCM", "samples: 1500", "Fs: 96000", "4 channels" } },
        { "three.caf", 3, 64, 48000, SF_FORMAT_CAF | SF_FORMAT_FLOAT,
          { "CAF (Apple Core Audio File)", "32 bit float", "samples: 64", "Fs: 48000", "3 channels" } },
    };
    for (const auto& c : cases)
        add (write (c.name, c.channels, c.frames, c.rate, c.format));
    // add appends, so row i holds cases[i]. readFileInfo fills fileInfo synchronously, which lets
    // it be compared straight after the call.
    for (int row = 0; row < (int) std::size (cases); ++row)
    {
        list.readFileInfo (row);
        EXPECT_EQ (list.fileInfo, cases[row].lines) << cases[row].name;
    }

    // A negative row keeps the description; a file that does not open clears it.
    list.readFileInfo (-1);
    // After the -1 the description is still the last one read, the three-channel CAF at row 3.
    EXPECT_EQ (list.fileInfo, cases[3].lines);
    const juce::File text ((folder / "notes.wav").string());
    ASSERT_TRUE (text.replaceWithText ("not a sound file"));
    add (text);
    // The text file has a .wav name and sits at row 4; failing to open it must leave fileInfo
    // empty rather than keep the CAF's lines.
    list.readFileInfo (list.indexOf (text));
    EXPECT_TRUE (list.fileInfo.isEmpty());
    // Row 99 is past the five rows and also leaves the description empty.
    list.readFileInfo (99);
    EXPECT_TRUE (list.fileInfo.isEmpty());
}

TEST_F (DraggableListBoxTest, ASelectionIsBroadcastAndNamesTheSelectedFile)
{
    // Two names that differ only in case are two files.
    const auto upper = write ("Room.wav", 1, 100, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The three files differ in channel and frame counts, so the "samples:" line shows which file
    // was described.
    const auto lower = write ("room.wav", 2, 200, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto hall = write ("hall.wav", 1, 300, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    for (const auto& file : { upper, lower, hall })
        add (file);
    ChangeCounter counter;
    list.addChangeListener (&counter);
    juce::File selected;
    // With nothing selected, getSelectedFile returns false.
    EXPECT_FALSE (list.getSelectedFile (selected));

    // selectFile returns the row it selected (1) and describes that file at once; fileInfo[2] is
    // the "samples:" line. Only the broadcast arrives later, which is why the count is awaited.
    EXPECT_EQ (list.selectFile (lower), 1);
    EXPECT_EQ (list.fileInfo[2], "samples: 200");
    EXPECT_TRUE (MN::test::waitFor ([&] { return counter.count == 1; }, 2000));
    ASSERT_TRUE (list.getSelectedFile (selected));
    EXPECT_EQ (selected, lower);
    // indexOf matches names exactly, so Room.wav stays at row 0 and is not mistaken for room.wav.
    EXPECT_EQ (list.indexOf (upper), 0);

    // Selecting the selected row again sends nothing.
    EXPECT_EQ (list.selectFile (lower), 1);
    // Gives any late change message 50 ms to arrive before checking that no second one was sent.
    MN::test::pumpFor (50);
    EXPECT_EQ (counter.count, 1);

    // A row chosen as a click chooses it.
    list.selectRow (2);
    // selectRow goes through the same path as a click: a second broadcast, and row 2 (hall.wav,
    // 300 frames) is described.
    EXPECT_TRUE (MN::test::waitFor ([&] { return counter.count == 2; }, 2000));
    EXPECT_EQ (list.fileInfo[2], "samples: 300");
    ASSERT_TRUE (list.getSelectedFile (selected));
    EXPECT_EQ (selected, hall);

    // Deselecting tells too and keeps the description.
    list.deselectAllRows();
    // Deselecting is broadcast as a third change. The selected file reads back as a default
    // juce::File, while fileInfo keeps hall.wav's lines.
    EXPECT_TRUE (MN::test::waitFor ([&] { return counter.count == 3; }, 2000));
    EXPECT_FALSE (list.getSelectedFile (selected));
    EXPECT_EQ (selected, juce::File());
    EXPECT_EQ (list.fileInfo[2], "samples: 300");
    // The upper-case name matches no row exactly, so selectFile returns -1.
    EXPECT_EQ (list.selectFile (juce::File ((folder / "ROOM.wav").string())), -1);

    // A row is dragged as its full path and shown by its bare name.
    juce::SparseSet<int> rows;
    // juce::Range's end is exclusive, so { 0, 1 } puts only row 0 in the set, and the drag
    // description is Room.wav's full path.
    rows.addRange ({ 0, 1 });
    EXPECT_EQ (list.getDragSourceDescription (rows).toString(), upper.getFullPathName());
    EXPECT_EQ (list.getTooltipForRow (0), "Room.wav");
    // The list's own tooltip, as opposed to a row's bare file name.
    EXPECT_EQ (list.getTooltip(), "Matrices list");

    // An emptied list neither describes nor broadcasts.
    list.clearFiles();
    // After clearFiles, updateContent brings the row count to 0.
    list.updateContent();
    EXPECT_EQ (list.getNumRows(), 0);
    // Calling the selection callback directly on an empty list must neither describe nor
    // broadcast: after pumping, the count is still 3.
    list.selectedRowsChanged (0);
    MN::test::pumpFor (50);
    EXPECT_EQ (counter.count, 3);
    // counter is a local destroyed before the fixture's list, so it is unregistered first.
    list.removeChangeListener (&counter);
}

// Looks first among the desktop's top-level components and then among target's children, because a
// bubble can be placed either way. The first one found is returned whether or not it is visible.
juce::BubbleMessageComponent* findBubble (juce::Component& target)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* bubble = dynamic_cast<juce::BubbleMessageComponent*> (desktop.getComponent (i)))
            return bubble;
    for (auto* child : target.getChildren())
        if (auto* bubble = dynamic_cast<juce::BubbleMessageComponent*> (child))
            return bubble;
    return nullptr;
}

TEST (BubbleMessage, ShowsPointingAtItsTargetAndGoesAway)
{
    // The test puts a real window on the desktop, so it is skipped where there is no display.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    juce::Component window ("window");
    juce::Component target ("target");
    window.addAndMakeVisible (target);
    target.setBounds (20, 150, 200, 24);
    // The target's bounds are relative to the window: it sits inside the 400 x 300 window.
    window.setBounds (100, 100, 400, 300);
    // A desktop peer gives the components real screen bounds for the later intersection check.
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);
    MN::test::pumpFor (50);

    // 400 is the time in milliseconds the bubble stays up.
    MN::showBubbleMessage (target, "No suitable mono files found.", 400);
    auto* bubble = findBubble (target);
    ASSERT_NE (bubble, nullptr);
    EXPECT_TRUE (MN::test::waitFor ([&] { return bubble->isShowing(); }, 1000));
    // The bubble is coloured light blue through its BubbleComponent background colour id.
    EXPECT_EQ (bubble->findColour (juce::BubbleComponent::backgroundColourId), juce::Colours::lightblue);
    // It points at the target: its arrow touches the target's surroundings.
    const auto shown = bubble->getScreenBounds();
    // The bubble sits beside the target rather than over it, so its bounds are checked against the
    // target's screen bounds grown by 30 px on each side.
    EXPECT_TRUE (shown.intersects (target.getScreenBounds().expanded (30))) << shown.toString();

    // Gone, and deleted, some time after its 400 ms.
    EXPECT_TRUE (MN::test::waitFor ([&] { return findBubble (target) == nullptr; }, 3000));
}

} // namespace
