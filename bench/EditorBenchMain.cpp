// The editor's matrix grid under large matrices: how long until every
// thumbnail is shown after a load, one full repaint of the grid, the memory
// the open editor adds, one resize step, and the longest the message thread
// stops answering while a matrix loads from the file list and while a folder
// is scanned. Needs a display (DISPLAY set; see scripts/display.sh). Not part
// of the test run.

#include "editor/MNAudioProcessorEditor.h"
#include "processor/MNAudioProcessor.h"

#include "tests/support/MessagePump.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/TemporaryFolder.h"
#include "editor/WindowSystem.h"

#include <malloc.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double thumbnailTargetS = 0.5;
constexpr double repaintTargetMs = 50.0;
constexpr double editorMemoryTargetMb = 64.0;
constexpr double resizeTargetMs = 100.0;
constexpr double stallTargetMs = 50.0;
constexpr int scannedFiles = 200;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** A field of /proc/self/status in MB (VmRSS, RssAnon, RssFile, RssShmem). */
double statusMb (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (field + ":", 0) == 0)
            return std::stod (line.substr (field.size() + 1)) / 1024.0;
    return 0.0;
}

double residentMb()
{
    return statusMb ("VmRSS");
}

/** The process's memory at one moment, in MB. Freed memory that the
    allocator keeps counts as resident until it is trimmed: the resident size
    is read as it is, then once more after a trim. */
struct Memory
{
    Memory()
    {
        const auto info = mallinfo2();
        heap = (double) (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
        malloc_trim (0);
        trimmed = residentMb();
    }

    double rss = residentMb();
    double anon = statusMb ("RssAnon");
    double file = statusMb ("RssFile");
    double shmem = statusMb ("RssShmem");
    double heap = 0.0; // handed out by the allocator and not freed
    double trimmed = 0.0;
};

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

/** The longest the message thread leaves a message waiting: a thread posts a
    stamped message every 2 ms and the message thread notes how late each one
    arrives. Pumped by the bench's own loop, as a host's loop would run it. */
class StallProbe final : private juce::Thread
{
public:
    StallProbe() : juce::Thread ("stall probe") { startThread(); }

    ~StallProbe() override
    {
        stopThread (1000);
        // Messages still queued hold only the shared record, never the probe.
        MN::test::pumpFor (20);
    }

    double longestMs() const { return record->longestMs; }
    int delivered() const { return record->delivered; }

private:
    struct Record
    {
        double longestMs = 0.0; // message thread only
        int delivered = 0;
    };

    void run() override
    {
        while (! threadShouldExit())
        {
            const auto posted = Clock::now();
            juce::MessageManager::callAsync ([record = record, posted] {
                record->longestMs = std::max (record->longestMs, std::chrono::duration<double, std::milli> (Clock::now() - posted).count());
                ++record->delivered;
            });
            wait (2);
        }
    }

    std::shared_ptr<Record> record = std::make_shared<Record>();
};

/** channels x frames of decaying noise, written interleaved as a 32-bit float WAV. */
bool writeDecayingNoise (const std::string& path, int channels, int frames, int irLength)
{
    SF_INFO info {};
    info.channels = channels;
    info.samplerate = (int) sampleRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> frame ((size_t) channels);
    for (int f = 0; f < frames; ++f)
    {
        const float decay = std::exp (-4.0f * (float) (f % irLength) / (float) irLength);
        for (auto& x : frame)
            x = uniform (random) * decay;
        sf_writef_float (file, frame.data(), 1);
    }
    return sf_close (file) == 0;
}

struct Case
{
    const char* name;
    int channels;
    int mode;
    int irLength;
    int fileFrames;
};

class EditorBench
{
public:
    explicit EditorBench (const Case& c) : config (c) {}

    bool run()
    {
        const std::string path = (folder / "matrix.wav").string();
        if (! writeDecayingNoise (path, config.channels, config.fileFrames, config.irLength))
            return fail ("cannot write " + path);

        setPlain (processor.getProperties().getInsParameter(), (float) config.channels);
        setPlain (processor.getProperties().getOutsParameter(), (float) config.channels);
        setPlain (processor.getProperties().getModeParameter(), (float) config.mode);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        if (! processor.loadFilter (path).isLoaded())
            return fail ("the matrix did not load");
        MN::test::pumpFor (200);

        // The editor opens on the loaded matrix and shows it on its first timer tick.
        malloc_trim (0); // the same start for the resident size as it is and as trimmed
        const Memory before;
        const int loadsBefore = countLogLines ("matrix loaded");
        editor.reset (dynamic_cast<MNAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        editor->setSize (MN::EditorLayout::designWidth, MN::EditorLayout::designHeight);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        if (! MN::test::waitFor ([this] { return everyThumbnailReady(); }, 20000))
            return fail ("the opened editor did not show the matrix");
        MN::test::pumpFor (300);
        const int loadsOnOpening = countLogLines ("matrix loaded") - loadsBefore;
        const Memory open;

        // The work after a load, without the editor's timer: a refresh and a full paint.
        auto& grid = editor->getGrid();
        const auto refreshStart = Clock::now();
        grid.refreshFromFilter (grid.filterSerial);
        const double refreshSeconds = secondsSince (refreshStart);
        const double firstPaint = paintGrid();
        const Memory refreshed;

        // A load through the editor, as when a list row is chosen: from the
        // load's end (told on the message thread) until the grid shows every
        // thumbnail, painted.
        const auto loadStart = Clock::now();
        editor->loadFilterFile (juce::File (path));
        if (! MN::test::waitFor ([this] { return ! editor->hasPendingUpdates(); }, 20000))
            return fail ("the load through the editor did not end");
        const double loadSeconds = secondsSince (loadStart);
        const auto shownStart = Clock::now();
        if (! MN::test::waitFor ([this] { return everyThumbnailReady(); }, 20000))
            return fail ("the reloaded matrix was not shown");
        paintGrid();
        const double endToEnd = secondsSince (shownStart);

        std::vector<double> repaints;
        for (int i = 0; i < 7; ++i)
            repaints.push_back (paintGrid());

        std::printf ("EDITOR %s matrix=%dx%d ir=%d cells=%d cell=%dx%d\n", config.name, config.channels, config.channels,
                     config.irLength, config.channels * config.channels, grid.cellRect (0, 0).getWidth(), grid.cellRect (0, 0).getHeight());
        std::printf ("  load_filter_s=%.3f\n", loadSeconds);
        std::printf ("  thumbnails_s=%.3f (refresh %.3f + full paint %.3f)  target < %.1f s  %s\n", refreshSeconds + firstPaint / 1000.0,
                     refreshSeconds, firstPaint / 1000.0, thumbnailTargetS, verdict (refreshSeconds + firstPaint / 1000.0 < thumbnailTargetS));
        std::printf ("  thumbnails_via_editor_timer_s=%.3f (load returned -> every thumbnail ready and painted; the timer ticks every 250 ms)  %s\n",
                     endToEnd, verdict (endToEnd < thumbnailTargetS));
        std::printf ("  repaint_ms=%.1f (median of 7, min %.1f, max %.1f)  target < %.0f ms  %s\n", median (repaints),
                     *std::min_element (repaints.begin(), repaints.end()), *std::max_element (repaints.begin(), repaints.end()),
                     repaintTargetMs, verdict (median (repaints) < repaintTargetMs));
        const double rssAdded = std::max (open.rss, refreshed.rss) - before.rss;
        const double trimmedAdded = std::max (open.trimmed, refreshed.trimmed) - before.trimmed;
        std::printf ("  rss_mb before_editor=%.1f editor_open=%.1f after_refresh=%.1f  editor_adds_mb=%.1f (after refresh %.1f)  target <= %.0f MB  %s\n",
                     before.rss, open.rss, refreshed.rss, open.rss - before.rss, refreshed.rss - before.rss, editorMemoryTargetMb,
                     verdict (rssAdded <= editorMemoryTargetMb));
        std::printf ("    added by kind: anon=%.1f file=%.1f shmem=%.1f; opening the editor loaded the matrix file again: %s\n",
                     open.anon - before.anon, open.file - before.file, open.shmem - before.shmem, loadsOnOpening > 0 ? "yes" : "no");
        std::printf ("  rss_after_malloc_trim_mb before_editor=%.1f editor_open=%.1f after_refresh=%.1f  editor_adds_mb=%.1f  %s\n",
                     before.trimmed, open.trimmed, refreshed.trimmed, trimmedAdded, verdict (trimmedAdded <= editorMemoryTargetMb));
        std::printf ("  heap_in_use_mb before_editor=%.1f editor_open=%.1f after_refresh=%.1f  editor_adds_mb=%.1f (after refresh %.1f)\n",
                     before.heap, open.heap, refreshed.heap, open.heap - before.heap, refreshed.heap - before.heap);
        return true;
    }

    /** setSize to a new size: the editor lays out the grid, whose cells rebuild their points. */
    bool measureResize()
    {
        const int sizes[][2] = { { 1100, 900 }, { 1024, 850 }, { 1200, 950 }, { 900, 760 }, { 1300, 1000 }, { 1024, 850 } };
        std::vector<double> steps;
        for (const auto& size : sizes)
        {
            const auto start = Clock::now();
            editor->setSize (size[0], size[1]);
            steps.push_back (secondsSince (start) * 1000.0);
            if (! everyThumbnailReady())
                return fail ("a resize left thumbnails that do not fit their cells");
            MN::test::pumpFor (20);
        }
        // Where the time goes: the grid's layout of its cells, and the points rebuilt for the new widths.
        auto& grid = editor->getGrid();
        std::vector<double> layouts;
        std::vector<double> refreshes;
        for (const auto& size : sizes)
        {
            auto start = Clock::now();
            grid.setSize (size[0] - 185, size[1] - 255);
            layouts.push_back (secondsSince (start) * 1000.0);
            start = Clock::now();
            grid.refreshFromFilter (0);
            refreshes.push_back (secondsSince (start) * 1000.0);
            MN::test::pumpFor (20);
        }
        std::printf ("  resize_step_ms=%.1f (median of %zu, max %.1f; of which grid layout %.1f, thumbnails %.1f)  target < %.0f ms  %s\n",
                     median (steps), steps.size(), *std::max_element (steps.begin(), steps.end()), median (layouts), median (refreshes),
                     resizeTargetMs, verdict (median (steps) < resizeTargetMs));
        return true;
    }

    /** The longest stalls while the user picks another matrix file in the list
        and while the folder chooser is pointed at a folder of many files. */
    bool measureStalls()
    {
        const juce::File matrix ((folder / "matrix.wav").string());
        const juce::File other ((folder / "matrix-b.wav").string());
        if (! matrix.copyFileTo (other))
            return fail ("cannot copy the matrix file");
        auto& list = editor->getFileList();
        editor->scanDirectory (matrix.getParentDirectory());
        if (! MN::test::waitFor ([&] { return list.indexOf (other) >= 0; }, 20000))
            return fail ("the copied matrix file was not listed");
        MN::test::pumpFor (300);

        // With no audio running the load may reuse the waiting filter and its
        // serial: the log tells that it is done.
        const int loadsBefore = countLogLines ("matrix loaded");
        double loadMs = 0.0;
        double loadStallMs = 0.0;
        int loadDelivered = 0;
        {
            StallProbe probe;
            MN::test::pumpFor (50);
            const auto start = Clock::now();
            list.selectRow (list.indexOf (other)); // as a click on the row does
            if (! MN::test::waitFor ([&] { return countLogLines ("matrix loaded") > loadsBefore && everyThumbnailReady(); }, 30000))
                return fail ("the matrix picked in the list was not shown");
            paintGrid();
            loadMs = secondsSince (start) * 1000.0;
            MN::test::pumpFor (50);
            loadStallMs = probe.longestMs();
            loadDelivered = probe.delivered();
        }

        const auto scanFolder = folder / "scan";
        std::filesystem::create_directories (scanFolder);
        for (int i = 0; i < scannedFiles; ++i)
            if (! writeDecayingNoise ((scanFolder / ("ir-" + std::to_string (i) + ".wav")).string(), config.channels, 256, 256))
                return fail ("cannot write the folder to scan");
        double scanMs = 0.0;
        double scanStallMs = 0.0;
        {
            StallProbe probe;
            MN::test::pumpFor (50);
            const auto start = Clock::now();
            auto* chooser = dynamic_cast<juce::FilenameComponent*> (editor->findChildWithID ("DirChooser"));
            if (chooser == nullptr)
                return fail ("no folder chooser");
            chooser->setCurrentFile (juce::File (scanFolder.string()), true, juce::sendNotificationAsync);
            if (! MN::test::waitFor ([&] { return list.getNumRows() == scannedFiles; }, 60000))
                return fail ("the scanned folder was not listed whole");
            scanMs = secondsSince (start) * 1000.0;
            MN::test::pumpFor (50);
            scanStallMs = probe.longestMs();
        }

        std::printf ("  list_load_ms=%.0f (row chosen -> every thumbnail painted)  longest_stall_ms=%.1f (%d probes answered)  target <= %.0f ms  %s\n",
                     loadMs, loadStallMs, loadDelivered, stallTargetMs, verdict (loadStallMs <= stallTargetMs));
        std::printf ("  folder_scan_ms=%.0f (%d files of %d channels)  longest_stall_ms=%.1f  target <= %.0f ms  %s\n", scanMs, scannedFiles,
                     config.channels, scanStallMs, stallTargetMs, verdict (scanStallMs <= stallTargetMs));
        return true;
    }

    ~EditorBench() { editor.reset(); }

private:
    static const char* verdict (bool met) { return met ? "met" : "MISSED"; }

    static void setPlain (juce::RangedAudioParameter& parameter, float plainValue)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
    }

    int countLogLines (const juce::String& start) const
    {
        juce::StringArray lines;
        processor.getLogger()->getLogFile().readLines (lines);
        int count = 0;
        for (const auto& line : lines)
            count += line.startsWith (start) ? 1 : 0;
        return count;
    }

    bool fail (const std::string& why)
    {
        std::printf ("EDITOR %s failed: %s\n", config.name, why.c_str());
        return false;
    }

    /** Every cell that the bound matrix fills has points for its current width. */
    bool everyThumbnailReady()
    {
        auto& grid = editor->getGrid();
        if (grid.getBoundSerial() == 0 || (grid.filterSerial != 0 && grid.getBoundSerial() != grid.filterSerial))
            return false;
        for (int row = 0; row < grid.getNumRows(); ++row)
            for (int col = 0; col < grid.getNumCols(); ++col)
            {
                const bool filled = config.mode != MN::PropertiesBase::oneToOne || row == col;
                const auto* cell = grid.cellAt (row, col);
                if (cell == nullptr)
                    return false;
                if (filled && ! (cell->view->hasIR && cell->view->thumb.ready && cell->view->thumb.size() == grid.cellRect (row, col).getWidth()))
                    return false;
            }
        return true;
    }

    /** One full paint of the grid and its cells into an image; milliseconds. */
    double paintGrid()
    {
        auto& grid = editor->getGrid();
        juce::Image image (juce::Image::ARGB, grid.getWidth(), grid.getHeight(), true);
        juce::Graphics g (image);
        const auto start = Clock::now();
        grid.paintEntireComponent (g, true);
        return secondsSince (start) * 1000.0;
    }

    Case config;
    MN::test::TemporaryFolder folder { "vevidove-editor-bench" };
    MNAudioProcessor processor;
    std::unique_ptr<MNAudioProcessorEditor> editor;
};

} // namespace

int main()
{
    const MN::test::PrivateHome home;
    if (std::getenv ("DISPLAY") == nullptr || *std::getenv ("DISPLAY") == 0)
    {
        std::printf ("vevidove-editor-bench needs a display: set DISPLAY (source scripts/display.sh; ensure_display)\n");
        return 2;
    }
    MN::prepareWindowSystem();
    const juce::ScopedJuceInitialiser_GUI gui;

    const Case cases[] = {
        { "multi-64x64", 64, MN::PropertiesBase::multi, 2048, 64 * 2048 },
        { "one-to-one-64", 64, MN::PropertiesBase::oneToOne, 48000, 48000 },
    };
    bool ok = true;
    for (const auto& c : cases)
    {
        EditorBench bench (c);
        ok = bench.run() && ok;
        if (ok && c.mode == MN::PropertiesBase::multi)
            ok = bench.measureResize() && bench.measureStalls() && ok;
        std::fflush (stdout);
    }
    return ok ? 0 : 1;
}
