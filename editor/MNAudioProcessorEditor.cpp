/*
 * The plugin's editor window places its panels, the IR matrix grid, the spectrum zoom view and the
 * status line around an EditorModel, and turns their callbacks into calls on the model and the
 * properties. Processor changes arrive through the notifier as flag bits collected in
 * pendingChanges. They are applied at once by processorChanged, or by a 250 ms timer that skips
 * them while the model's worker still has requests pending. A file choice runs loadFilterFile,
 * then an optional SOFA directions dialog, then startLoad and matrixLoaded; generation counters
 * drop answers to choices that have since been replaced, and SafePointers guard callbacks that may
 * outlive the window. Alerts it opens are tracked so that any still open are deleted with it.
 */
#include "editor/MNAudioProcessorEditor.h"

#include "editor/BenchmarkDialog.h"
#include "editor/BuildText.h"
#include "editor/CreditsWindow.h"
#include "editor/PackTool.h"
#include "editor/SofaDirectionsDialog.h"
#include "processor/PluginLog.h"
#include "processor/Properties.h"

#include <BinaryData.h>

#include <algorithm>
#include <utility>

namespace
{
using Area = MN::EditorLayout::Area;
using Change = MN::EditorNotifier::Change;

// The largest size is three times the smallest in each direction (819 × 3 = 2457, 680 × 3 = 2040).
constexpr int minimumWidth = 819;
constexpr int minimumHeight = 680;
constexpr int maximumWidth = 2457;
constexpr int maximumHeight = 2040;

// Used until setBenchmarkPlan replaces them.
constexpr double defaultBenchmarkSeconds = 15.0;
constexpr int defaultBenchmarkPauseMs = 15;

// startLoad pushes this text and matrixLoaded removes it by text, so both must use this same
// string.
const juce::String loadingStatus = "Loading filter...";
// Pushed when a load comes back busy and popped by the next file choice.
const juce::String busyLoadStatus = "Busy: another filter change is in progress, file not loaded.";

const juce::String xrunWarning = "Xruns detected. A lot. Choose a larger audio buffer in order to give more time for "
                                 "computations or maybe your computer is definetely too slow.";
const juce::String longBlockWarning = "Audio buffer is too large. This implementation of the partitioned convolution algorithm "
                                      "requires an audio buffer length <= N/2, where N is the length of FFT.\n"
                                      "Trying to set the fft size to a more convenient value...";

void place (juce::Component& component, const MN::LayoutBox& box)
{
    component.setBounds (box.x, box.y, box.width, box.height);
}

/** Shows an alert without a nested modal loop; it deletes itself when dismissed. */
juce::AlertWindow* showAlertAsync (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message, juce::Component* associated)
{
    // The window is created with new. Passing true as enterModalState's last argument makes it
    // delete itself when dismissed; the pointer is returned so keepAlert can delete it if it is
    // still open when the editor goes.
    auto* window = new juce::AlertWindow (title, message, icon, associated);
    window->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey));
    window->enterModalState (true, nullptr, true);
    return window;
}

struct BenchmarkPlan
{
    double seconds = defaultBenchmarkSeconds;
    int pauseMs = defaultBenchmarkPauseMs;
};
// A namespace-level value, so one plan is shared by every editor in the process.
BenchmarkPlan benchmarkPlan;

void show (juce::Component& parent, juce::Component& child, const juce::String& id)
{
    child.setComponentID (id);
    parent.addAndMakeVisible (child);
}

void setUpLabel (juce::Component& parent, juce::Label& label, const juce::String& id, const juce::String& name,
                 const juce::String& text, float fontHeight)
{
    label.setName (name);
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (fontHeight));
    show (parent, label, id);
}

int countOf (const juce::AudioParameterInt& parameter)
{
    return parameter.get();
}

} // namespace

//==============================================================================
MNAudioProcessorEditor::MNAudioProcessorEditor (juce::AudioProcessor& processor, MN::EditorModel& editorModel,
                                                juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (processor), model (editorModel), properties (editorModel.getProperties()),
      creditsImage (juce::ImageCache::getFromMemory (BinaryData::banner_png, BinaryData::banner_pngSize)),
      logoImage (juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize)),
      modePanel (state, properties.getModeParameter().choices),
      setupPanel (state, properties.getFftSizeParameter().choices),
      gainPanel (state, properties.getWetGainParameter().name)
{
    // The layout starts at design size and is rescaled to the saved GUI size once the panels
    // exist.
    layout.setScale (MN::EditorLayout::designWidth, MN::EditorLayout::designHeight);
    setUpButtons();
    setUpFolder();
    addAndMakeVisible (modePanel);

    addAndMakeVisible (irInfoPanel);
    // The mode is seeded from the properties, so the diagonal marking below follows the current
    // mode even if summarize leaves the summary unfilled.
    MN::FilterSummary playing { 0, properties.getMode(), {}, {} };
    model.summarize (0, playing);
    irInfoPanel.setIrLengthPlaceholder (playing.irLength);
    setUpSetupPanel();
    addAndMakeVisible (gainPanel);

    // Output count first, then input count, the same order rebuild receives them in after a
    // channel change.
    irsTable = std::make_unique<MN::IrGrid> ("Matrix", &model, countOf (properties.getOutsParameter()),
                                             countOf (properties.getInsParameter()), 3);
    show (*this, *irsTable, "IRsTable");
    irsTable->filterSerial = heardSerial();
    irsTable->onCellChosen = [this] (MN::Cell cell) { selectCell (cell); };
    irsTable->onCellEdited = [this] (int irLength) {
        showIrLength (irLength);
        matrixEdited();
    };
    // The rate is read through the model on each call, so a change of host rate needs no
    // rebinding.
    spectrumView = std::make_unique<MN::IrZoomView> ("Spectrum", [&editorModel] { return editorModel.getHostSampleRate(); });
    show (*this, *spectrumView, "SpectrumView");

    setUpLabel (*this, versionLabel, "VersionLabel", "Version", MN::buildText(), 10.0f);
    show (*this, statusLine, "statusLabel");
    setUpLabel (*this, hostFsLabel, "hostFsLabel", "HostFsL", "Host Fs is " + juce::String (model.getHostSampleRate()) + " Hz", 10.0f);

    tooltipWindow.setColour (juce::TooltipWindow::textColourId, juce::Colours::white);
    // IR length is editable only while processing is suspended; handlePendingUpdates keeps the
    // same rule.
    if (! model.isProcessingSuspended())
        irInfoPanel.setIrLengthEnabled (false);
    irsTable->markDiagonal (playing.mode == MN::PropertiesBase::oneToOne);

    const auto guiSize = properties.getGuiSize();
    layout.setScale (guiSize.width, guiSize.height);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    // The size this instance's window had last, kept in its saved state.
    setSize (juce::jlimit (minimumWidth, maximumWidth, guiSize.width), juce::jlimit (minimumHeight, maximumHeight, guiSize.height));
    // Set only after setSize, so the resize that happens during construction does not write a size
    // to the state; later user resizes do.
    keepSizeInState = true;

    if (model.isProcessingSuspended())
    {
        pushStatus ("Not processing.");
    }
    else
    {
        // Until the last folder is listed: then the file that plays may be found in it.
        pushStatus ("No filters loaded.");
        // A folder is scanned only when the saved path is absolute and still exists.
        // lookForWhatPlays asks folderListed to check once whether the playing file is in it.
        if (const auto lastDirectory = properties.getLastDirectory();
            juce::File::isAbsolutePath (lastDirectory) && juce::File (lastDirectory).exists())
        {
            lookForWhatPlays = true;
            scanDirectory (juce::File (lastDirectory));
        }
    }
    if (properties.getFilterAutoreload())
        pushStatus ("Listening for filter change.");

    // Forces the first handlePendingUpdates to bind the grid and fill the panels even without news
    // from the processor.
    pendingChanges |= Change::matrixChanged;
    model.getNotifier().addListener (this);
    startTimer (250);
}

MNAudioProcessorEditor::~MNAudioProcessorEditor()
{
    // The timer and the listener go first, so no tick or notification reaches a half-destroyed
    // editor.
    stopTimer();
    model.getNotifier().removeListener (this);
    benchmark.reset();
    packTool.reset();
    directionsDialog.reset();
    // Its dialogs are windows of their own: they close with it rather than
    // pile up over the host's windows each time it opens again.
    for (auto& alert : openAlerts)
        delete alert.getComponent();
    // Cell views belong to the grid, so the zoom view lets go of its pointer before the grid is
    // destroyed.
    spectrumView->viewData = nullptr;
    juce::ImageCache::releaseUnusedImages();
}

void MNAudioProcessorEditor::setUpButtons()
{
    creditsButton.setImages (true, true, true, creditsImage, 0.9f, juce::Colours::transparentBlack,
                             creditsImage, 1.0f, juce::Colours::transparentBlack,
                             creditsImage, 0.7f, juce::Colour (0xffc0c0c0), 0.5f);
    creditsButton.setTooltip ("Show credits");
    creditsButton.setTopLeftPosition (0, 0);
    creditsButton.onClick = [this] {
        // The credits window may call back after the editor is gone; the SafePointer turns such a
        // call into nothing.
        juce::Component::SafePointer<MNAudioProcessorEditor> self (this);
        keepAlert (MN::showCredits (*this, logoImage, model.getLibraryVersions(), [self] {
            if (self != nullptr)
                self->runBenchmark();
        }));
    };
    show (*this, creditsButton, "CreditsButton");

    packButton.setTooltip ("Save your matrix as audio file");
    packButton.onClick = [this] {
        // Created on the first click and reused by later ones.
        if (packTool == nullptr)
            packTool = std::make_unique<MN::PackTool> (*this, model);
        packTool->run();
    };
    show (*this, packButton, "PackButton");

    resetButton.setTooltip ("empty your matrix");
    resetButton.onClick = [this] {
        resetMatrixDisplay();
        // The list's selection is cleared along with the grid.
        folder->deselect();
        repaint();
    };
    show (*this, resetButton, "ResetButton");
}

void MNAudioProcessorEditor::setUpFolder()
{
    folder = std::make_unique<MN::FolderBrowser> (*this, model, properties, statusLine);
    folder->isPlaying = [this] (const juce::File& file) { return isPlaying (file); };
    folder->onFileChosen = [this] (const juce::File& file) { loadFilterFile (file); };
    folder->onPlayingFileChosen = [this] { refreshGrid (heardSerial()); };
    folder->onSelectionChanged = [this] { updateIrInfo (false); };
    folder->onListed = [this] (bool lastFileListed) { folderListed (lastFileListed); };
}

void MNAudioProcessorEditor::setUpSetupPanel()
{
    setupPanel.showChannelCounts (countOf (properties.getInsParameter()), countOf (properties.getOutsParameter()));
    setupPanel.showSwitches (properties.getReportLatency(), properties.getResampleIrs());
    setupPanel.onChannelCountChosen = [this] (bool inputs, int count) { channelCountChosen (inputs, count); };
    setupPanel.onAutoreloadClicked = [this] { switchAutoreload(); };
    setupPanel.onReportLatencyClicked = [this] (bool on) { model.setReportLatency (on); };
    setupPanel.onResampleIrsClicked = [this] (bool on) {
        properties.setResampleIrs (on);
        // The existing comment applies: resampling changes which files at other rates are listed.
        folder->rescan(); // the files at another rate come or go
    };
    addAndMakeVisible (setupPanel);
}

//==============================================================================
void MNAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff606060));
    const auto logoArea = layout.area (Area::logo);
    g.setOpacity (0.5f);
    g.drawImageAt (logoImage, logoArea.x, logoArea.y, false);
}

void MNAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // Drawn over the children so the list's own painting does not cover the frame.
    g.drawRect (getFileList().getBounds(), 1);
}

void MNAudioProcessorEditor::resized()
{
    using L = MN::EditorLayout;
    // The scale is width / 1024 and height / 850: the minimum 819 × 680 gives about 0.80 by 0.80.
    layout.update (static_cast<float> (getWidth()) * 0.0009765625f, static_cast<float> (static_cast<double> (getHeight()) / 850.0));

    auto buttons = layout.area (Area::firstTextButton);
    place (packButton, buttons);
    buttons.y += L::buttonStep;
    place (resetButton, buttons);
    folder->place (layout);
    modePanel.place (layout.area (Area::modeGroup), layout.area (Area::modeSelector));

    // The left column below the list: IR info, setup and gain, each below the one before.
    auto group = layout.area (Area::irInfoGroup);
    // Each panel gets its own needed height, and the next group starts one groupGap below it; the
    // gain group follows the same chain.
    group.height = MN::IrInfoPanel::neededHeight();
    place (irInfoPanel, group);
    group.y += group.height + L::groupGap;
    group.height = MN::SetupPanel::neededHeight();
    place (setupPanel, group);
    auto gain = layout.area (Area::gainGroup);
    gain.y = group.y + group.height + L::groupGap;
    auto knob = layout.area (Area::gainKnob);
    knob.y = gain.y + L::groupFirstRow;
    gainPanel.place (gain, knob);

    place (*irsTable, layout.area (Area::matrix));
    // The cells' thumbnails follow their new width; the zoom view keeps its curve.
    refreshGrid (0);
    place (*spectrumView, layout.area (Area::zoomView));
    place (versionLabel, layout.area (Area::versionLabel));
    place (statusLine, layout.area (Area::statusLabel));
    place (hostFsLabel, layout.area (Area::hostRateLabel));

    // Only sizes set after construction are saved in the state.
    if (keepSizeInState)
        properties.setGuiSize ({ getWidth(), getHeight() });
}

//==============================================================================
void MNAudioProcessorEditor::log (const juce::String& line) const
{
    if (const auto sink = model.getLog())
        sink->logMessage (line);
}

void MNAudioProcessorEditor::switchAutoreload()
{
    // The toggle already shows the new state. Turning it off stops the reloader and pops the
    // status text pushed when it started.
    if (! setupPanel.isAutoreloadOn())
    {
        log ("Stopping reloader");
        model.stopReloader();
        popStatus();
        return;
    }
    juce::Component::SafePointer<MNAudioProcessorEditor> self (this);
    askAutoreloadTimeout ([self] (int periodMs) {
        if (self == nullptr)
            return;
        // A period of zero or less means Cancel or a rejected value, so the toggle is set back
        // off.
        if (periodMs <= 0)
        {
            // The attachment follows the toggle only on notification: set the parameter too.
            self->setupPanel.showAutoreloadOff();
            self->properties.getFilterAutoreloadParameter().setValueNotifyingHost (0.0f);
            return;
        }
        juce::File selected;
        // With no file selected the reloader does not start, though the toggle stays on.
        if (self->folder->getSelectedFile (selected))
        {
            self->log ("Starting reloader");
            self->model.startReloader (selected.getFullPathName());
            self->pushStatus ("Listening for filter change.");
        }
    });
}

void MNAudioProcessorEditor::channelCountChosen (bool inputs, int count)
{
    log (juce::String (inputs ? "The number of input channels has been changed: " : "The number of output channels has been changed: ")
         + juce::String (count));
    auto& parameter = inputs ? properties.getInsParameter() : properties.getOutsParameter();
    // The begin/end gesture makes the host record a single change.
    parameter.beginChangeGesture();
    parameter = count;
    parameter.endChangeGesture();
}

void MNAudioProcessorEditor::timerCallback()
{
    // A load on the model's worker holds the matrices: reading them now would
    // stall this thread until it ends, and its end brings the news anyway.
    if (model.getPendingRequests() == 0)
    {
        handlePendingUpdates();
        followHeardMatrix();
    }
    // Each warning once per window: what it has reported is no news to it.
    unreportedWarnings = (unreportedWarnings | model.takeStatusNews()) & ~(int) warningsShown;
    if (unreportedWarnings > 0)
        showWarnings (unreportedWarnings);
    showProcessorWarning();
}

//==============================================================================
void MNAudioProcessorEditor::pushStatus (const juce::String& text)
{
    statusLine.push (text);
}

void MNAudioProcessorEditor::popStatus()
{
    statusLine.pop();
}

void MNAudioProcessorEditor::removeStatus (const juce::String& text)
{
    statusLine.remove (text);
}

void MNAudioProcessorEditor::resetMatrixDisplay()
{
    irInfoPanel.setIrLengthEnabled (true);
    modePanel.setSelectorEnabled (true);
    spectrumView->viewData = nullptr;
    irsTable->clearAll();
}

void MNAudioProcessorEditor::matrixEdited()
{
    refreshGrid (heardSerial());
}

void MNAudioProcessorEditor::showIrLength (int samples)
{
    irInfoPanel.showIrLength (samples);
}

void MNAudioProcessorEditor::selectCell (MN::Cell cell)
{
    // The previous cell is released only when a different one is chosen; choosing the same cell
    // again just recomputes its spectrum.
    if (cell != selectedCell)
        if (auto* previous = irsTable->cellAt (selectedCell))
        {
            previous->selected = false;
            previous->view->releaseSpectrum();
        }
    if (auto* chosen = irsTable->cellAt (cell))
    {
        chosen->selected = true;
        // The spectrum is computed before the view is bound, so the next paint finds the
        // magnitudes.
        irsTable->computeSpectrum (*chosen);
        spectrumView->viewData = chosen->view.get();
    }
    selectedCell = cell;
    repaint();
}

//==============================================================================
int MNAudioProcessorEditor::heardSerial() const
{
    return model.getHeardSerial();
}

bool MNAudioProcessorEditor::isPlaying (const juce::File& file)
{
    MN::FilterSummary heard;
    return model.summarize (heardSerial(), heard) && heard.mode == properties.getMode() && heard.filePath == file.getFullPathName();
}

bool MNAudioProcessorEditor::refreshGrid (int serial)
{
    // False when the grid cannot bind that serial; nothing else is touched then.
    if (! irsTable->refreshFromFilter (serial))
        return false;
    MN::FilterSummary shown;
    // Without a summary for the bound serial, the inputs get no names.
    irsTable->setInputNames (model.summarize (irsTable->getBoundSerial(), shown) ? shown.inputNames : juce::StringArray());
    // The shown cell's samples may have changed, so its spectrum is recomputed.
    if (spectrumView->viewData != nullptr)
        if (auto* shown = irsTable->cellAt (selectedCell))
            irsTable->computeSpectrum (*shown);
    irsTable->repaint();
    spectrumView->repaint();
    return true;
}

void MNAudioProcessorEditor::followHeardMatrix()
{
    const int serial = heardSerial();
    // Serial 0 is ignored: the grid follows only a nonzero heard serial that differs from the one
    // it shows.
    if (serial != 0 && serial != irsTable->getBoundSerial())
        refreshGrid (serial);
}

void MNAudioProcessorEditor::handlePendingUpdates()
{
    if ((pendingChanges & Change::channelsChanged) != 0)
        applyIoChange();
    if ((pendingChanges & Change::modeChanged) != 0)
        applyModeChange();
    // Channel and mode changes are cleared before the matrix step. An early return below then
    // keeps only the matrix and info flags for the next tick, and the channel or mode work is not
    // repeated.
    pendingChanges &= ~(uint32_t) (Change::channelsChanged | Change::modeChanged);
    if ((pendingChanges & Change::matrixChanged) != 0)
    {
        // The IR length of the matrix the grid shows: heard now or next.
        const int serial = heardSerial();
        MN::FilterSummary heard;
        model.summarize (serial, heard);
        irInfoPanel.showIrLength (heard.irLength);
        irInfoPanel.setIrLengthEnabled (model.isProcessingSuspended());

        irsTable->filterSerial = serial;
        if (! refreshGrid (serial))
            return; // no matrix yet: the next tick tries again
        irsTable->markDiagonal (properties.getMode() == MN::PropertiesBase::oneToOne);
        // The cell the zoom view shows stays highlighted.
        if (spectrumView->viewData != nullptr)
            if (auto* shown = irsTable->cellAt (selectedCell))
                shown->selected = true;

        folder->followSavedFolder();
        setupPanel.setFftSizeEnabled (! properties.getZeroLatency());
        setupPanel.showSwitches (properties.getReportLatency(), properties.getResampleIrs());
        setupPanel.showChannelCounts (countOf (properties.getInsParameter()), countOf (properties.getOutsParameter()));
        repaint();
    }
    if ((pendingChanges & Change::infoChanged) != 0)
        updateIrInfo (false);
    // Reached only when the matrix step succeeded or was not asked for.
    pendingChanges = 0;
}

bool MNAudioProcessorEditor::hasPendingUpdates() const noexcept
{
    // True while anything is queued here, in the notifier or on the model's worker.
    return pendingChanges != 0 || model.getNotifier().pendingChanges() != 0 || model.getPendingRequests() > 0;
}

void MNAudioProcessorEditor::processorChanged (uint32_t changes)
{
    pendingChanges |= changes;
    handlePendingUpdates();
}

void MNAudioProcessorEditor::statusPushed (const juce::String& text)
{
    pushStatus (text);
    // The processor's work follows on this thread: show the text before it.
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();
}

void MNAudioProcessorEditor::statusPopped (const juce::String& text)
{
    statusLine.popIf (text);
}

void MNAudioProcessorEditor::applyModeChange()
{
    const int mode = properties.getMode();
    // Any pending directions question is dropped before the display and list are reset for the new
    // mode.
    directionsDialog.reset(); // asked for the old mode's matrix
    resetMatrixDisplay();
    irsTable->markDiagonal (mode == MN::PropertiesBase::oneToOne);
    folder->clear();
    folder->rescan();
    const bool multi = mode == MN::PropertiesBase::multi;
    setupPanel.setAutoreloadEnabled (multi);
    // Autoreload exists only in multi mode; in any other mode the parameter is forced off as well.
    if (! multi)
        properties.getFilterAutoreloadParameter().setValueNotifyingHost (0.0f);
}

void MNAudioProcessorEditor::applyIoChange()
{
    directionsDialog.reset(); // asked for the old number of inputs
    spectrumView->viewData = nullptr;
    // The old cell coordinates may not exist after the rebuild, so the selection and the zoom
    // view's binding are dropped, and the info panel is cleared.
    selectedCell = {};
    irsTable->rebuild (countOf (properties.getOutsParameter()), countOf (properties.getInsParameter()));
    folder->rescanNearestFolder();
    updateIrInfo (true);
}

//==============================================================================
void MNAudioProcessorEditor::scanDirectory (const juce::File& dir)
{
    folder->scan (dir);
}

void MNAudioProcessorEditor::folderListed (bool lastFileListed)
{
    // Runs once per scan started from the constructor; the flag is cleared whether or not the file
    // is found.
    if (! std::exchange (lookForWhatPlays, false))
        return;
    MN::FilterSummary playing;
    // Only when the list reached its last file and the saved path equals the playing file's path.
    if (lastFileListed && model.summarize (0, playing) && juce::File (properties.getLastPath()).getFullPathName() == playing.filePath)
    {
        refreshGrid (heardSerial());
        updateIrInfo (false);
        // What the window would have said had it found the file at once.
        statusLine.replaceFirst ("Filter loaded.");
    }
}

void MNAudioProcessorEditor::updateIrInfo (bool clear)
{
    if (clear)
        irInfoPanel.clear();
    else
        irInfoPanel.showFile (folder->getFileInfo(), static_cast<int> (model.getHostSampleRate()), properties.getResampleIrs());
}

void MNAudioProcessorEditor::loadFilterFile (const juce::File& file)
{
    // Choosing a file by hand stops autoreload and pops its status text.
    if (setupPanel.isAutoreloadOn())
    {
        model.stopReloader();
        popStatus();
    }
    statusLine.popIf (busyLoadStatus); // this attempt says how it went
    const int mode = properties.getMode();
    // Mono mode loads nothing from the list.
    if (mode == MN::PropertiesBase::mono)
        return;

    const auto path = file.getFullPathName();
    // A newer choice of file: an older one's question goes, asked or not yet.
    const int choice = ++fileChoiceGeneration;
    directionsDialog.reset();
    // Only a .sofa file in multi mode waits for its header before loading.
    if (mode == MN::PropertiesBase::multi && file.hasFileExtension ("sofa"))
    {
        // Whether its measurements are chosen by direction is known once its header is read.
        juce::Component::SafePointer<MNAudioProcessorEditor> self (this);
        model.offerSofaDirections (path, [self, choice, path] (const MN::SofaDirectionsOffer& offer) {
            if (self != nullptr && choice == self->fileChoiceGeneration)
                self->askForDirections (choice, path, offer);
        });
        return;
    }
    startLoad (path, {});
}

void MNAudioProcessorEditor::askForDirections (int choice, const juce::String& path, const MN::SofaDirectionsOffer& offer)
{
    // Without a directions question the file loads at once with no directions.
    if (! offer.asksForDirections)
        return startLoad (path, {});
    juce::Component::SafePointer<MNAudioProcessorEditor> self (this);
    directionsDialog = std::make_unique<MN::SofaDirectionsDialog> (
        *this, offer,
        [self, choice, path] (const juce::String& directions) {
            if (self != nullptr && choice == self->fileChoiceGeneration)
                self->startLoad (path, directions);
        },
        [self] {
            // Nothing loaded: a click on the same file asks again.
            if (self != nullptr)
                self->folder->deselect();
        });
}

void MNAudioProcessorEditor::startLoad (const juce::String& path, const juce::String& sofaDirections)
{
    const int mode = properties.getMode();
    // Only the newest load removes the loading text; an older one finishing leaves it for the
    // newest to remove.
    const int load = ++loadGeneration;
    pushStatus (loadingStatus);
    juce::Component::SafePointer<MNAudioProcessorEditor> self (this);
    // The mode is captured at request time, so the path is saved under the mode that was current
    // when the load was requested.
    model.loadMatrix (path, sofaDirections, [self, load, mode, path] (const MN::MatrixLoad& result) {
        if (self != nullptr)
            self->matrixLoaded (load, mode, path, result);
    });
}

void MNAudioProcessorEditor::matrixLoaded (int load, int mode, const juce::String& path, const MN::MatrixLoad& result)
{
    if (load == loadGeneration)
        removeStatus (loadingStatus);
    // The grid keeps showing the matrix that plays until another one does: a
    // busy or refused load leaves the old matrix playing.
    if (result.isBusy())
    {
        pushStatus (busyLoadStatus);
        return;
    }
    // A load that is neither busy nor loaded changes nothing on screen.
    if (! result.isLoaded())
        return;
    resetMatrixDisplay();
    irsTable->filterSerial = result.serial;
    properties.setLastPath (mode, path);
    pendingChanges |= Change::matrixChanged;
    // Bound to the new matrix (heard next) at once, in one pass; while
    // another request runs on the worker, reading the matrices would wait
    // for it, and its own end binds the grid.
    if (model.getPendingRequests() == 0)
        handlePendingUpdates();
    showIrLength (result.irLength);
    pushStatus ("Filter loaded.");
}

//==============================================================================
void MNAudioProcessorEditor::setBenchmarkPlan (double seconds, int pauseMs) noexcept
{
    benchmarkPlan = { seconds, pauseMs };
}

bool MNAudioProcessorEditor::isBenchmarkRunning() const noexcept
{
    return benchmark != nullptr && benchmark->isActive();
}

void MNAudioProcessorEditor::runBenchmark()
{
    // A second run is ignored while one is active.
    if (isBenchmarkRunning())
        return;
    MN::BenchmarkHost host;
    host.suspendProcessing = [&instance = model] (bool suspend) { instance.suspendProcessing (suspend); };
    host.log = model.getLog();
    host.samplesPerBlock = [&settings = properties] { return settings.getSamplesPerBlock(); };
    host.sampleRate = [&instance = model] { return static_cast<int> (instance.getHostSampleRate()); };
    benchmark = std::make_unique<MN::BenchmarkDialog> (std::move (host), *this, benchmarkPlan.seconds, benchmarkPlan.pauseMs);
    benchmark->start();
}

void MNAudioProcessorEditor::askAutoreloadTimeout (std::function<void (int)> done)
{
    auto* window = new juce::AlertWindow ("Morlen", "Select timeout for autoreload module", juce::MessageBoxIconType::QuestionIcon, this);
    window->addTextEditor ("AutoreloadTimeout", juce::String (properties.getAutoreloadPeriod()), "timeout in ms", false);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<MNAudioProcessorEditor> self (this);
    juce::Component::SafePointer<juce::AlertWindow> dialog (window);
    // The dialog deletes itself when dismissed, so both pointers are checked. Result 0 is Cancel
    // or Escape. "250" is saved and passed on; "100", or text that parses to 0, is rejected with a
    // warning, and done receives −1.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, dialog, done] (int result) {
        if (self == nullptr || dialog == nullptr)
            return;
        if (result == 0)
            return done (-1);
        const int value = dialog->getTextEditorContents ("AutoreloadTimeout").getIntValue();
        if (value > 100)
        {
            self->properties.setAutoreloadPeriod (value);
            return done (value);
        }
        self->keepAlert (showAlertAsync (juce::MessageBoxIconType::WarningIcon, "Morlen", "Bad timeout value. Must be > 100 ms.", self.getComponent()));
        done (-1);
    }), true);
    // Tracked so the destructor can close it if it is still open.
    keepAlert (window);
}

void MNAudioProcessorEditor::keepAlert (juce::AlertWindow* alert)
{
    // Dismissed alerts have deleted themselves and hold null; pruning them keeps the list from
    // growing.
    openAlerts.erase (std::remove_if (openAlerts.begin(), openAlerts.end(), [] (const auto& open) { return open == nullptr; }),
                      openAlerts.end());
    openAlerts.emplace_back (alert);
}

void MNAudioProcessorEditor::showWarnings (int flags)
{
    // Bit 1 (xruns) is logged and shown as an alert; bit 2 (block too long) is only logged. Each
    // is reported at most once per window.
    if ((flags & 1) != 0 && (warningsShown & 1u) == 0)
    {
        log (xrunWarning);
        warningsShown |= 1u;
        keepAlert (showAlertAsync (juce::MessageBoxIconType::WarningIcon, "Morlen", xrunWarning, this));
    }
    else if ((flags & 2) != 0 && (warningsShown & 2u) == 0)
    {
        log (longBlockWarning);
        warningsShown |= 2u;
    }
}

void MNAudioProcessorEditor::showProcessorWarning()
{
    MN::UserWarning warning;
    // At most one processor warning is shown per tick.
    if (model.takeUnshownWarning (warning))
        keepAlert (showAlertAsync (juce::MessageBoxIconType::WarningIcon, warning.title, warning.message, this));
}
