#pragma once

#include "editor/DraggableListBox.h"
#include "editor/EditorLayout.h"
#include "editor/IOComboBox.h"
#include "editor/IrGrid.h"
#include "editor/IrInfoPanel.h"
#include "editor/IrZoomView.h"
#include "editor/StatusLine.h"
#include "processor/EditorModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class MNAudioProcessor;

namespace MN
{
class BenchmarkDialog;
class PackTool;
}

/** The plug-in's window: the folder of IR files and its list, the matrix
    grid with thumbnails, the spectrum of the chosen cell, the setup controls
    and the status line. Message thread only. Dialogs run asynchronously:
    nothing here runs a modal loop inside the host's. */
class MNAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                     public juce::DragAndDropContainer,
                                     public juce::ChangeListener,
                                     public juce::FilenameComponentListener,
                                     public juce::Timer,
                                     private MN::EditorNotifier::Listener
{
public:
    MNAudioProcessorEditor (MNAudioProcessor& processor, juce::AudioProcessorValueTreeState& valueTreeState);
    ~MNAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void filenameComponentChanged (juce::FilenameComponent* chooser) override;
    void timerCallback() override;

    /** The newest status text is shown; the same text twice in a row is kept once. */
    void pushStatus (const juce::String& text);
    /** Back to the previous status; the first one always stays. */
    void popStatus();
    /** Takes every entry of text out of the history (never the first one). */
    void removeStatus (const juce::String& text);
    const std::deque<juce::String>& getStatusHistory() const noexcept { return statusLine->getHistory(); }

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
    void applyIoChange (int inputs, int outputs);
    /** Lists the files of dir that suit the mode, the outputs and the host's
        rate. Returns at once: the files are read on the model's worker, the
        status line says so meanwhile, and the list fills when they are. */
    void scanDirectory (const juce::File& dir);
    void updateIrInfo (bool clear);
    /** The whole matrix from one file (Multi and One-to-One), read on the
        model's worker; the grid shows it when it is loaded. */
    void loadFilterFile (const juce::File& file);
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
    MN::DraggableListBox& getFileList() noexcept { return *irsListBox; }
    MN::IrZoomView& getZoomView() noexcept { return *spectrumView; }
    MN::Cell getSelectedCell() const noexcept { return selectedCell; }
    juce::Image getLogoImage() const { return logoImage; }

private:
    void processorChanged (uint32_t changes) override;
    void statusPushed (const juce::String& text) override;
    void statusPopped (const juce::String& text) override;

    int heardSerial() const;
    void showListing (int scan, const MN::FolderListing& listing);
    void matrixLoaded (int load, int mode, const juce::String& path, const MN::MatrixLoad& result);
    bool refreshGrid (int serial);
    /** Selects the last file in the list; when it is what plays, the
        selection's change message does not load it again. */
    int selectLastPath (const juce::File& lastPath);
    void switchAutoreload();
    /** The user chose a channel count in one of the two boxes. */
    void channelCountChosen (MN::IOComboBox& combo);
    juce::File currentDirectory() const;
    void setDirectory (const juce::File& dir, juce::NotificationType notification);
    /** Remembers a dialog this window opened, to close it when the window closes. */
    void keepAlert (juce::AlertWindow* alert);

    MNAudioProcessor& processor;
    MN::EditorModel& model;
    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::Image creditsImage;
    juce::Image logoImage;

    std::unique_ptr<juce::ImageButton> creditsButton;
    std::unique_ptr<juce::TextButton> packButton;
    std::unique_ptr<juce::TextButton> resetButton;
    std::unique_ptr<juce::TextButton> rescanButton;
    std::unique_ptr<juce::FilenameComponent> dirChooser;
    std::unique_ptr<MN::DraggableListBox> irsListBox;
    std::unique_ptr<juce::GroupComponent> modeGroup;
    std::unique_ptr<juce::ComboBox> modeSelector;
    std::unique_ptr<MN::IrInfoPanel> irInfoPanel;
    std::unique_ptr<juce::GroupComponent> setupGroup;
    std::unique_ptr<juce::Label> inputLabel;
    std::unique_ptr<MN::IOComboBox> inputsCombo;
    std::unique_ptr<juce::Label> outputLabel;
    std::unique_ptr<MN::IOComboBox> outputsCombo;
    std::unique_ptr<juce::Label> fftLabel;
    std::unique_ptr<juce::ComboBox> fftCombo;
    std::unique_ptr<juce::ToggleButton> zeroLatencyButton;
    std::unique_ptr<juce::ToggleButton> autoreloadButton;
    std::unique_ptr<juce::ToggleButton> reportLatencyButton;
    std::unique_ptr<juce::ToggleButton> resampleIrsButton;
    std::unique_ptr<juce::GroupComponent> gainGroup;
    std::unique_ptr<juce::Slider> wetGainSlider;
    std::unique_ptr<MN::IrGrid> irsTable;
    std::unique_ptr<MN::IrZoomView> spectrumView;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<MN::StatusLine> statusLine;
    std::unique_ptr<juce::Label> hostFsLabel;

    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    MN::Cell selectedCell;
    /** EditorNotifier::Change bits still to act on. */
    uint32_t pendingChanges = 0;
    /** Off while the constructor sizes the window: only sizes the user or host gives are kept. */
    bool keepSizeInState = false;
    juce::uint32 warningsShown = 0;
    MN::EditorLayout layout;
    std::unique_ptr<MN::BenchmarkDialog> benchmark;
    std::unique_ptr<MN::PackTool> packTool;
    /** The directory scan's notice while it shows (it deletes itself when its time is up). */
    juce::Component::SafePointer<juce::BubbleMessageComponent> bubbleMessage;
    std::vector<juce::Component::SafePointer<juce::AlertWindow>> openAlerts;
    juce::File selectionThatPlays;
    /** The newest scan and load asked for: older results are not shown. */
    int scanGeneration = 0;
    int loadGeneration = 0;
    /** The window's first listing tells whether the last file is what plays. */
    bool lookForWhatPlays = false;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> fftAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> zeroLatencyAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoreloadAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> wetGainAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MNAudioProcessorEditor)
};
