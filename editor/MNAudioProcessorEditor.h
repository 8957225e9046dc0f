#pragma once

#include "editor/EditorLayout.h"
#include "editor/FolderBrowser.h"
#include "editor/GainPanel.h"
#include "editor/IrGrid.h"
#include "editor/IrInfoPanel.h"
#include "editor/IrZoomView.h"
#include "editor/ModePanel.h"
#include "editor/SetupPanel.h"
#include "editor/StatusLine.h"
#include "processor/EditorModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace MN
{
class BenchmarkDialog;
class PackTool;
class SofaDirectionsDialog;
}

/** The plug-in's window: the folder of IR files and its list, the matrix
    grid with thumbnails, the spectrum of the chosen cell, the setup controls
    and the status line. It knows its instance only through the editor model.
    Message thread. Dialogs run asynchronously: nothing here runs a modal loop
    inside the host's. */
class MNAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                     public juce::DragAndDropContainer,
                                     public juce::Timer,
                                     private MN::EditorNotifier::Listener
{
public:
    MNAudioProcessorEditor (juce::AudioProcessor& processor, MN::EditorModel& model, juce::AudioProcessorValueTreeState& valueTreeState);
    ~MNAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** The newest status text is shown; the same text twice in a row is kept once. */
    void pushStatus (const juce::String& text);
    /** Back to the previous status; the first one always stays. */
    void popStatus();
    /** Takes every entry of text out of the history (never the first one). */
    void removeStatus (const juce::String& text);
    const std::deque<juce::String>& getStatusHistory() const noexcept { return statusLine.getHistory(); }

    void resetMatrixDisplay();
    void showIrLength (int samples);
    /** Shows a cell that holds an IR in the zoom view, highlighted in the grid. */
    void selectCell (MN::Cell cell);
    /** A cell edit was published: the grid shows the edited matrix now, whether
        or not the edit gave it a new filter. */
    void matrixEdited();

    /** Acts on the changes its processor told it of (and retries a refresh
        that found no matrix yet). */
    void handlePendingUpdates();
    /** Changes told and not yet acted on, here or on their way, or a load or
        scan this window asked for that has not finished. */
    bool hasPendingUpdates() const noexcept;
    void applyModeChange();
    void applyIoChange();
    /** Lists the files of dir that suit the mode, the outputs and the host's
        rate. Returns at once: the files are read on the model's worker, the
        status line says so meanwhile, and the list fills when they are. */
    void scanDirectory (const juce::File& dir);
    void updateIrInfo (bool clear);
    /** The whole matrix from one file (Multi and One-to-One), read on the
        model's worker; the grid shows it when it is loaded. A SOFA file whose
        measurements are not the inputs as they stand asks for the directions
        of the inputs first. */
    void loadFilterFile (const juce::File& file);
    /** The dialog asking for a SOFA file's directions while it shows. */
    MN::SofaDirectionsDialog* getDirectionsDialog() const noexcept { return directionsDialog.get(); }
    /** Binds the grid to the matrix heard now or next when it is another. */
    void followHeardMatrix();

    /** The benchmark: asks, then runs on a worker thread with a progress bar
        while processing is suspended, then shows the results. */
    void runBenchmark();
    /** Asks for the autoreload period; done gets it, or -1 when cancelled or refused. */
    void askAutoreloadTimeout (std::function<void (int periodMs)> done);
    /** Reports the busy and block-length bits of the status word, each once. */
    void showWarnings (int flags);
    /** Shows the processor's last warning once. */
    void showProcessorWarning();

    /** Benchmark length and pause per block (shorter in tests). */
    void setBenchmarkPlan (double seconds, int pauseMs) noexcept;
    bool isBenchmarkRunning() const noexcept;

    const MN::EditorLayout& getLayout() const noexcept { return layout; }
    MN::IrGrid& getGrid() noexcept { return *irsTable; }
    MN::DraggableListBox& getFileList() noexcept { return folder->getList(); }
    MN::IrZoomView& getZoomView() noexcept { return *spectrumView; }
    MN::Cell getSelectedCell() const noexcept { return selectedCell; }
    juce::Image getLogoImage() const { return logoImage; }

private:
    void processorChanged (uint32_t changes) override;
    void statusPushed (const juce::String& text) override;
    void statusPopped (const juce::String& text) override;

    void setUpButtons();
    void setUpFolder();
    void setUpSetupPanel();
    int heardSerial() const;
    /** Whether file is the one heard now or next in the current mode. */
    bool isPlaying (const juce::File& file);
    void folderListed (bool lastFileListed);
    void matrixLoaded (int load, int mode, const juce::String& path, const MN::MatrixLoad& result);
    /** Loads path as the whole matrix in the current mode, with a SOFA file's directions when given. */
    void startLoad (const juce::String& path, const juce::String& sofaDirections);
    void askForDirections (int choice, const juce::String& path, const MN::SofaDirectionsOffer& offer);
    bool refreshGrid (int serial);
    void switchAutoreload();
    void channelCountChosen (bool inputs, int count);
    void log (const juce::String& line) const;
    /** Remembers a dialog this window opened, to close it when the window closes. */
    void keepAlert (juce::AlertWindow* alert);

    MN::EditorModel& model;
    MN::Properties& properties;
    juce::Image creditsImage;
    juce::Image logoImage;
    MN::EditorLayout layout;

    juce::ImageButton creditsButton { "Credits" };
    juce::TextButton packButton { "Pack" };
    juce::TextButton resetButton { "Reset" };
    MN::StatusLine statusLine { "FilterStatus" };
    std::unique_ptr<MN::FolderBrowser> folder;
    MN::ModePanel modePanel;
    MN::IrInfoPanel irInfoPanel;
    MN::SetupPanel setupPanel;
    MN::GainPanel gainPanel;
    std::unique_ptr<MN::IrGrid> irsTable;
    std::unique_ptr<MN::IrZoomView> spectrumView;
    juce::Label versionLabel;
    juce::Label hostFsLabel;

    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    MN::Cell selectedCell;
    /** EditorNotifier::Change bits still to act on. */
    uint32_t pendingChanges = 0;
    /** Off while the constructor sizes the window: only sizes the user or host gives are kept. */
    bool keepSizeInState = false;
    juce::uint32 warningsShown = 0;
    /** Engine troubles told by the model and not yet reported: one report per tick. */
    int unreportedWarnings = 0;
    std::unique_ptr<MN::BenchmarkDialog> benchmark;
    std::unique_ptr<MN::PackTool> packTool;
    std::unique_ptr<MN::SofaDirectionsDialog> directionsDialog;
    std::vector<juce::Component::SafePointer<juce::AlertWindow>> openAlerts;
    /** The newest load asked for: older results are not shown. */
    int loadGeneration = 0;
    /** The newest file chosen in the list: an older one's directions are not asked for. */
    int fileChoiceGeneration = 0;
    /** The window's first listing tells whether the last file is what plays. */
    bool lookForWhatPlays = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MNAudioProcessorEditor)
};
