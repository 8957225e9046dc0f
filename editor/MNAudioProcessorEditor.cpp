#include "editor/MNAudioProcessorEditor.h"

#include "editor/BenchmarkDialog.h"
#include "editor/BuildText.h"
#include "editor/CreditsWindow.h"
#include "editor/PackTool.h"
#include "processor/MNAudioProcessor.h"

#include <BinaryData.h>

#include <algorithm>
#include <utility>

namespace
{
using Area = MN::EditorLayout::Area;
using Change = MN::EditorNotifier::Change;

constexpr int minimumWidth = 819;
constexpr int minimumHeight = 680;
constexpr int maximumWidth = 2457;
constexpr int maximumHeight = 2040;

constexpr double defaultBenchmarkSeconds = 15.0;
constexpr int defaultBenchmarkPauseMs = 15;

const juce::String loadingStatus = "Loading filter...";
const juce::String scanningStatus = "Reading folder...";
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

/** A file for a stored path; paths that are not absolute name no file. */
juce::File fileFor (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

/** Shows an alert without a nested modal loop; it deletes itself when dismissed. */
juce::AlertWindow* showAlertAsync (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message, juce::Component* associated)
{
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
BenchmarkPlan benchmarkPlan;

template <typename ComponentType, typename... Args>
std::unique_ptr<ComponentType> makeChild (juce::Component& parent, const juce::String& id, Args&&... args)
{
    auto child = std::make_unique<ComponentType> (std::forward<Args> (args)...);
    child->setComponentID (id);
    parent.addAndMakeVisible (*child);
    return child;
}

std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const juce::String& id, const juce::String& name, const juce::String& text)
{
    return makeChild<juce::Label> (parent, id, name, text);
}

} // namespace

//==============================================================================
MNAudioProcessorEditor::MNAudioProcessorEditor (MNAudioProcessor& owner, juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (owner), processor (owner), model (owner.getEditorModel()), valueTreeState (state),
      creditsImage (juce::ImageCache::getFromMemory (BinaryData::banner_png, BinaryData::banner_pngSize)),
      logoImage (juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize))
{
    auto& properties = processor.getProperties();
    layout.setScale (MN::EditorLayout::designWidth, MN::EditorLayout::designHeight);

    creditsButton = makeChild<juce::ImageButton> (*this, "CreditsButton", "Credits");
    creditsButton->setImages (true, true, true, creditsImage, 0.9f, juce::Colours::transparentBlack,
                              creditsImage, 1.0f, juce::Colours::transparentBlack,
                              creditsImage, 0.7f, juce::Colour (0xffc0c0c0), 0.5f);
    creditsButton->setTooltip ("Show credits");
    creditsButton->setTopLeftPosition (0, 0);
    creditsButton->onClick = [this] {
        juce::Component::SafePointer<MNAudioProcessorEditor> self (this);
        keepAlert (MN::showCredits (*this, logoImage, model.getLibraryVersions(), [self] {
            if (self != nullptr)
                self->runBenchmark();
        }));
    };

    packButton = makeChild<juce::TextButton> (*this, "PackButton", "Pack");
    packButton->setButtonText ("Pack");
    packButton->setTooltip ("Save your matrix as audio file");
    packButton->onClick = [this] {
        if (packTool == nullptr)
            packTool = std::make_unique<MN::PackTool> (*this, model);
        packTool->run();
    };
    resetButton = makeChild<juce::TextButton> (*this, "ResetButton", "Reset");
    resetButton->setButtonText ("Reset");
    resetButton->setTooltip ("empty your matrix");
    resetButton->onClick = [this] {
        resetMatrixDisplay();
        irsListBox->deselectAllRows();
        repaint();
    };
    rescanButton = makeChild<juce::TextButton> (*this, "RescanButton", "Rescan");
    rescanButton->setButtonText ("Rescan");
    rescanButton->setTooltip ("Rescan current directory for filters");
    rescanButton->onClick = [this] { scanDirectory (currentDirectory()); };

    dirChooser = makeChild<juce::FilenameComponent> (*this, "DirChooser", "dirchooser",
                                                     juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                                     true, true, false, MN::irFileWildcard, juce::String(),
                                                     "(choose a path containing audio files)");
    dirChooser->setBrowseButtonText ("...");
    dirChooser->setRecentlyUsedFilenames (properties.getDropDownList());
    dirChooser->setCurrentFile (fileFor (properties.getLastDirectory()), false, juce::sendNotificationAsync);
    dirChooser->addListener (this);

    irsListBox = makeChild<MN::DraggableListBox> (*this, "IRsListBox", "IrFileList");
    irsListBox->setMinimumContentWidth (100);
    irsListBox->setRowHeight (14);
    irsListBox->describe = [&editorModel = model] (const juce::File& file) { return editorModel.describeForInfo (file.getFullPathName()); };

    modeGroup = makeChild<juce::GroupComponent> (*this, "ModeGroup", "mode group", "Mode");
    modeSelector = makeChild<juce::ComboBox> (*this, "ModeSelector", "mode selector");
    modeSelector->addItemList (properties.getModeParameter().choices, 2000);

    irInfoPanel = std::make_unique<MN::IrInfoPanel>();
    addAndMakeVisible (*irInfoPanel);
    MN::FilterSummary playing { 0, properties.getMode(), {} };
    model.summarize (0, playing);
    irInfoPanel->setIrLengthPlaceholder (playing.irLength);

    setupGroup = makeChild<juce::GroupComponent> (*this, "SetupGroup", "setup group", "Setup");
    inputLabel = makeLabel (*this, "InputLabel", "pInpLabel", "INs: ");
    inputsCombo = makeChild<MN::IOComboBox> (*this, "InputsCombo", "combo inputs", 64, true, &properties);
    inputsCombo->setSelectedId (juce::roundToInt (properties.getInsParameter().get()), juce::dontSendNotification);
    inputsCombo->onChange = [this] { channelCountChosen (*inputsCombo); };
    outputLabel = makeLabel (*this, "OutputLabel", "pOutLabel", "OUTs: ");
    outputsCombo = makeChild<MN::IOComboBox> (*this, "OutputsCombo", "combo outputs", 64, false, &properties);
    outputsCombo->setSelectedId (juce::roundToInt (properties.getOutsParameter().get()), juce::dontSendNotification);
    outputsCombo->onChange = [this] { channelCountChosen (*outputsCombo); };
    fftLabel = makeLabel (*this, "FftLabel", "pFFTLabel", "FFT: ");
    fftCombo = makeChild<juce::ComboBox> (*this, "FftCombo", "combo fft");
    fftCombo->addItemList (properties.getFftSizeParameter().choices, 1000);
    zeroLatencyButton = makeChild<juce::ToggleButton> (*this, "ZeroLatencyButton", "Zero Latency");
    zeroLatencyButton->setTooltip ("enable zero latency");
    autoreloadButton = makeChild<juce::ToggleButton> (*this, "AutoreloadButton", "Autoreload");
    autoreloadButton->setTooltip ("Check for current filter file modification time and if newer reload it (only in Multi mode)");
    autoreloadButton->onClick = [this] { switchAutoreload(); };
    reportLatencyButton = makeChild<juce::ToggleButton> (*this, "ReportLatencyButton", "Report Latency");
    reportLatencyButton->setTooltip ("Tell the host the filter's delay, so it can align this track with the others");
    reportLatencyButton->setToggleState (properties.getReportLatency(), juce::dontSendNotification);
    reportLatencyButton->onClick = [this] { processor.setReportLatency (reportLatencyButton->getToggleState()); };

    resampleIrsButton = makeChild<juce::ToggleButton> (*this, "ResampleIrsButton", "Resample IRs");
    resampleIrsButton->setTooltip ("Play IR files at another sample rate, resampled to the host's, instead of leaving them out");
    resampleIrsButton->setToggleState (properties.getResampleIrs(), juce::dontSendNotification);
    resampleIrsButton->onClick = [this] {
        processor.getProperties().setResampleIrs (resampleIrsButton->getToggleState());
        scanDirectory (currentDirectory()); // the files at another rate come or go
    };

    gainGroup = makeChild<juce::GroupComponent> (*this, "GainGroup", "output gain", properties.getWetGainParameter().name);
    wetGainSlider = makeChild<juce::Slider> (*this, "WetGainSlider", "WetGain");
    wetGainSlider->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    wetGainSlider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    wetGainSlider->setTextValueSuffix (" dB");
    wetGainSlider->setDoubleClickReturnValue (true, 0.0);

    irsTable = makeChild<MN::IrGrid> (*this, "IRsTable", "Matrix", &model, juce::roundToInt (properties.getOutsParameter().get()),
                                      juce::roundToInt (properties.getInsParameter().get()), 3);
    irsTable->filterSerial = heardSerial();
    irsTable->onCellChosen = [this] (MN::Cell cell) { selectCell (cell); };
    irsTable->onCellEdited = [this] (int irLength) {
        showIrLength (irLength);
        matrixEdited();
    };
    spectrumView = makeChild<MN::IrZoomView> (*this, "SpectrumView", "Spectrum", [this] { return processor.getSampleRate(); });

    versionLabel = makeLabel (*this, "VersionLabel", "Version", MN::buildText());
    versionLabel->setFont (versionLabel->getFont().withHeight (10.0f));
    statusLine = makeChild<MN::StatusLine> (*this, "statusLabel", "FilterStatus");
    hostFsLabel = makeLabel (*this, "hostFsLabel", "HostFsL", "Host Fs is " + juce::String (processor.getSampleRate()) + " Hz");
    hostFsLabel->setFont (juce::Font (10.0f));

    modeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (valueTreeState, "MODE", *modeSelector);
    fftAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (valueTreeState, "FFTSIZE", *fftCombo);
    zeroLatencyAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (valueTreeState, "ZeroLatency", *zeroLatencyButton);
    autoreloadAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (valueTreeState, "FilterAutoreload", *autoreloadButton);
    wetGainAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, "WGAIN", *wetGainSlider);
    // The parameter's own text has seven decimals; a tenth of a dB is what the knob can set.
    wetGainSlider->textFromValueFunction = [] (double decibels) { return juce::String (decibels, 1); };
    wetGainSlider->updateText();

    tooltipWindow.setColour (juce::TooltipWindow::textColourId, juce::Colours::white);
    if (! processor.isSuspended())
        irInfoPanel->setIrLengthEnabled (false);
    irsTable->markDiagonal (playing.mode == MN::PropertiesBase::oneToOne);

    const auto guiSize = properties.getGuiSize();
    layout.setScale (guiSize.width, guiSize.height);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    // The size this instance's window had last, kept in its saved state.
    setSize (juce::jlimit (minimumWidth, maximumWidth, guiSize.width), juce::jlimit (minimumHeight, maximumHeight, guiSize.height));
    keepSizeInState = true;

    if (processor.isSuspended())
    {
        pushStatus ("Not processing.");
    }
    else
    {
        // Until the last folder is listed: then the file that plays may be found in it.
        pushStatus ("No filters loaded.");
        if (const auto lastDirectory = fileFor (properties.getLastDirectory()); lastDirectory.exists())
        {
            lookForWhatPlays = true;
            scanDirectory (lastDirectory);
        }
    }
    if (properties.getFilterAutoreload())
        pushStatus ("Listening for filter change.");

    processor.addChangeListener (this);
    irsListBox->addChangeListener (this);
    pendingChanges |= Change::matrixChanged;
    model.getNotifier().addListener (this);
    startTimer (250);
}

MNAudioProcessorEditor::~MNAudioProcessorEditor()
{
    stopTimer();
    model.getNotifier().removeListener (this);
    processor.removeChangeListener (this);
    benchmark.reset();
    packTool.reset();
    // Its dialogs are windows of their own: they close with it rather than
    // pile up over the host's windows each time it opens again.
    for (auto& alert : openAlerts)
        delete alert.getComponent();
    // A notice on the desktop would outlive the window, and the plug-in too when the host removes it.
    delete bubbleMessage.getComponent();
    spectrumView->viewData = nullptr;
    juce::ImageCache::releaseUnusedImages();
    modeAttachment.reset();
    fftAttachment.reset();
    zeroLatencyAttachment.reset();
    autoreloadAttachment.reset();
    wetGainAttachment.reset();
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
    g.drawRect (irsListBox->getBounds(), 1);
}

void MNAudioProcessorEditor::resized()
{
    using L = MN::EditorLayout;
    layout.update (static_cast<float> (getWidth()) * 0.0009765625f, static_cast<float> (static_cast<double> (getHeight()) / 850.0));

    MN::LayoutBox a;
    MN::LayoutBox b;
    a.place (layout.area (Area::firstTextButton));
    place (*packButton, a);
    a.moveDown (L::buttonStep);
    place (*resetButton, a);
    a.nextRow();
    place (*rescanButton, a);

    place (*dirChooser, layout.area (Area::directoryChooser));
    place (*modeGroup, layout.area (Area::modeGroup));
    place (*modeSelector, layout.area (Area::modeSelector));
    place (*irsListBox, layout.area (Area::fileList));

    const auto infoArea = layout.area (Area::irInfoGroup);
    irInfoPanel->setBounds (infoArea.x, infoArea.y, infoArea.width, MN::IrInfoPanel::neededHeight());
    const int bottom = irInfoPanel->getBottom();

    // The setup group below it: the channel counts and FFT size, then the toggles.
    const int setupTop = bottom + L::groupGap;
    const int rowY = bottom + L::groupTitleRoom;
    a.place (layout.area (Area::firstInfoRow));
    b = a;
    a.place ({ a.x, rowY, L::infoCellWidth, a.height });
    b.place ({ a.x + L::infoValueOffset, rowY, L::infoCellWidth, a.height });
    a.step = L::infoRowStep;
    b.step = L::infoRowStep;
    place (*inputLabel, a);
    place (*inputsCombo, b);
    a.nextRow();
    b.nextRow();
    place (*outputLabel, a);
    place (*outputsCombo, b);
    a.nextRow();
    b.nextRow();
    place (*fftLabel, a);
    place (*fftCombo, b);
    a.nextRow();
    int y = a.y;

    zeroLatencyButton->setBounds (L::toggleLeft, y, L::narrowToggleWidth, L::toggleHeight);
    y += L::toggleStep;
    autoreloadButton->setBounds (L::toggleLeft, y, L::toggleWidth, L::toggleHeight);
    y += L::toggleStep;
    reportLatencyButton->setBounds (L::toggleLeft, y, L::toggleWidth, L::toggleHeight);
    y += L::toggleStep;
    resampleIrsButton->setBounds (L::toggleLeft, y, L::toggleWidth, L::toggleHeight);
    setupGroup->setBounds (L::groupLeft, setupTop, L::groupWidth, y + L::setupBottomMargin - setupTop);

    a.place (layout.area (Area::gainGroup));
    a.y = y + L::gainGroupDrop;
    place (*gainGroup, a);
    a.place (layout.area (Area::gainKnob));
    a.y = y + L::gainKnobDrop;
    place (*wetGainSlider, a);

    place (*irsTable, layout.area (Area::matrix));
    // The cells' thumbnails follow their new width; the zoom view keeps its curve.
    refreshGrid (0);
    place (*spectrumView, layout.area (Area::zoomView));
    place (*versionLabel, layout.area (Area::versionLabel));
    place (*statusLine, layout.area (Area::statusLabel));
    place (*hostFsLabel, layout.area (Area::hostRateLabel));

    if (keepSizeInState)
        processor.getProperties().setGuiSize ({ getWidth(), getHeight() });
}

//==============================================================================
void MNAudioProcessorEditor::switchAutoreload()
{
    if (! autoreloadButton->getToggleState())
    {
        processor.getLogger()->logMessage (juce::String ("Stopping reloader"));
        processor.stopReloader();
        popStatus();
        return;
    }
    juce::Component::SafePointer<MNAudioProcessorEditor> self (this);
    askAutoreloadTimeout ([self] (int periodMs) {
        if (self == nullptr)
            return;
        if (periodMs <= 0)
        {
            // The attachment follows the toggle only on notification: set the parameter too.
            self->autoreloadButton->setToggleState (false, juce::dontSendNotification);
            self->processor.getProperties().getFilterAutoreloadParameter().setValueNotifyingHost (0.0f);
            return;
        }
        juce::File selected;
        if (self->irsListBox->getSelectedFile (selected))
        {
            self->processor.getLogger()->logMessage (juce::String ("Starting reloader"));
            self->processor.startReloader (selected.getFullPathName());
            self->pushStatus ("Listening for filter change.");
        }
    });
}

void MNAudioProcessorEditor::channelCountChosen (MN::IOComboBox& combo)
{
    const bool inputs = &combo == inputsCombo.get();
    const int n = combo.getSelectedId();
    processor.getLogger()->logMessage (juce::String (inputs ? "The number of input channels has been changed: "
                                                            : "The number of output channels has been changed: ")
                                       + juce::String (n));
    auto& parameter = inputs ? processor.getProperties().getInsParameter() : processor.getProperties().getOutsParameter();
    parameter.beginChangeGesture();
    parameter = n;
    parameter.endChangeGesture();
}

void MNAudioProcessorEditor::filenameComponentChanged (juce::FilenameComponent*)
{
    scanDirectory (currentDirectory());
}

juce::File MNAudioProcessorEditor::currentDirectory() const
{
    // An empty chooser would give JUCE's working directory, a folder the user never chose.
    return fileFor (dirChooser->getCurrentFileText());
}

void MNAudioProcessorEditor::setDirectory (const juce::File& dir, juce::NotificationType notification)
{
    // No last file yet (always so in Mono mode): the folder the user chose stays.
    if (dir != juce::File())
        dirChooser->setCurrentFile (dir, false, notification);
}

void MNAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &processor)
    {
        handlePendingUpdates();
    }
    else if (source == irsListBox.get())
    {
        updateIrInfo (false);
        juce::File selected;
        if (irsListBox->getSelectedFile (selected))
        {
            // The program selected the file that plays already (a new window, a
            // rescan): reading it again would only cost time and memory.
            const bool reselection = selected == selectionThatPlays;
            selectionThatPlays = juce::File();
            if (reselection)
                refreshGrid (heardSerial());
            else
                loadFilterFile (selected);
        }
    }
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
    if (const int status = model.getPlayingStatus(); status > 0)
        showWarnings (status);
    showProcessorWarning();
}

//==============================================================================
void MNAudioProcessorEditor::pushStatus (const juce::String& text)
{
    statusLine->push (text);
}

void MNAudioProcessorEditor::popStatus()
{
    statusLine->pop();
}

void MNAudioProcessorEditor::removeStatus (const juce::String& text)
{
    statusLine->remove (text);
}

void MNAudioProcessorEditor::resetMatrixDisplay()
{
    irInfoPanel->setIrLengthEnabled (true);
    modeSelector->setEnabled (true);
    spectrumView->viewData = nullptr;
    irsTable->clearAll();
}

void MNAudioProcessorEditor::matrixEdited()
{
    refreshGrid (heardSerial());
}

void MNAudioProcessorEditor::showIrLength (int samples)
{
    irInfoPanel->showIrLength (samples);
}

void MNAudioProcessorEditor::selectCell (MN::Cell cell)
{
    if (cell != selectedCell)
        if (auto* previous = irsTable->cellAt (selectedCell))
        {
            previous->selected = false;
            previous->view->releaseSpectrum();
        }
    if (auto* chosen = irsTable->cellAt (cell))
    {
        chosen->selected = true;
        irsTable->computeSpectrum (*chosen);
        spectrumView->viewData = chosen->view.get();
    }
    selectedCell = cell;
    repaint();
}

//==============================================================================
int MNAudioProcessorEditor::selectLastPath (const juce::File& lastPath)
{
    const int previousRow = irsListBox->getSelectedRow();
    const int row = irsListBox->selectFile (lastPath);
    if (row < 0 || row == previousRow)
        return row;
    // Only a file heard now or next in the current mode is left as it is: after
    // a mode change the same file means another matrix.
    MN::FilterSummary heard;
    const bool plays = model.summarize (heardSerial(), heard) && heard.mode == processor.getProperties().getMode()
                    && heard.filePath == lastPath.getFullPathName();
    selectionThatPlays = plays ? lastPath : juce::File();
    return row;
}

int MNAudioProcessorEditor::heardSerial() const
{
    return model.getHeardSerial();
}

bool MNAudioProcessorEditor::refreshGrid (int serial)
{
    if (! irsTable->refreshFromFilter (serial))
        return false;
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
    if (serial != 0 && serial != irsTable->getBoundSerial())
        refreshGrid (serial);
}

void MNAudioProcessorEditor::handlePendingUpdates()
{
    auto& properties = processor.getProperties();
    if ((pendingChanges & Change::channelsChanged) != 0)
        applyIoChange (0, 0);
    if ((pendingChanges & Change::modeChanged) != 0)
        applyModeChange();
    pendingChanges &= ~(uint32_t) (Change::channelsChanged | Change::modeChanged);
    if ((pendingChanges & Change::matrixChanged) != 0)
    {
        // The IR length of the matrix the grid shows: heard now or next.
        const int serial = heardSerial();
        MN::FilterSummary heard;
        model.summarize (serial, heard);
        irInfoPanel->showIrLength (heard.irLength);
        irInfoPanel->setIrLengthEnabled (processor.isSuspended());
        const int mode = properties.getMode();

        irsTable->filterSerial = serial;
        if (! refreshGrid (serial))
            return; // no matrix yet: the next tick tries again
        irsTable->markDiagonal (mode == MN::PropertiesBase::oneToOne);
        // The cell the zoom view shows stays highlighted.
        if (spectrumView->viewData != nullptr)
            if (auto* shown = irsTable->cellAt (selectedCell))
                shown->selected = true;

        dirChooser->setRecentlyUsedFilenames (properties.getDropDownList());
        setDirectory (fileFor (properties.getLastDirectory()), juce::sendNotificationAsync);
        fftCombo->setEnabled (! properties.getZeroLatency());
        reportLatencyButton->setToggleState (properties.getReportLatency(), juce::dontSendNotification);
        resampleIrsButton->setToggleState (properties.getResampleIrs(), juce::dontSendNotification);
        inputsCombo->setSelectedId (juce::roundToInt (properties.getInsParameter().get()), juce::dontSendNotification);
        outputsCombo->setSelectedId (juce::roundToInt (properties.getOutsParameter().get()), juce::dontSendNotification);
        repaint();
    }
    if ((pendingChanges & Change::infoChanged) != 0)
        updateIrInfo (false);
    pendingChanges = 0;
}

bool MNAudioProcessorEditor::hasPendingUpdates() const noexcept
{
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
    statusLine->popIf (text);
}

void MNAudioProcessorEditor::applyModeChange()
{
    const int mode = processor.getProperties().getMode();
    resetMatrixDisplay();
    irsTable->markDiagonal (mode == MN::PropertiesBase::oneToOne);
    irsListBox->clearFiles();
    irsListBox->deselectAllRows();
    scanDirectory (currentDirectory());
    const bool multi = mode == MN::PropertiesBase::multi;
    autoreloadButton->setEnabled (multi);
    if (! multi)
        processor.getProperties().getFilterAutoreloadParameter().setValueNotifyingHost (0.0f);
}

void MNAudioProcessorEditor::applyIoChange (int inputs, int outputs)
{
    auto& properties = processor.getProperties();
    if (inputs == 0 || outputs == 0)
    {
        inputs = juce::roundToInt (properties.getInsParameter().get());
        outputs = juce::roundToInt (properties.getOutsParameter().get());
    }
    spectrumView->viewData = nullptr;
    selectedCell = {};
    irsTable->rebuild (outputs, inputs);

    auto dir = currentDirectory();
    if (! dir.isDirectory())
    {
        const auto path = dir.getFullPathName();
        const int separator = path.lastIndexOfAnyOf ("/\\");
        dir = fileFor (separator >= 0 ? path.substring (0, separator) : path);
        dirChooser->setCurrentFile (dir, false, juce::dontSendNotification);
    }
    scanDirectory (dir);
    updateIrInfo (true);
}

//==============================================================================
void MNAudioProcessorEditor::scanDirectory (const juce::File& dir)
{
    auto& properties = processor.getProperties();
    if (! dir.exists())
    {
        properties.removeFromDropDownList (dir.getFullPathName());
        dirChooser->setRecentlyUsedFilenames (properties.getDropDownList());
        dirChooser->setCurrentFile (fileFor (properties.getLastDirectory()), false, juce::dontSendNotification);
        irsListBox->updateContent();
        selectLastPath (fileFor (properties.getLastPath()));
        repaint();
        return;
    }
    // A path that is no folder keeps the files listed, checked again.
    juce::Array<juce::File> listed;
    for (const auto* file : irsListBox->files)
        listed.add (*file);
    const int scan = ++scanGeneration;
    pushStatus (scanningStatus);
    juce::Component::SafePointer<MNAudioProcessorEditor> self (this);
    model.listFolder (dir, listed, [self, scan] (const MN::FolderListing& listing) {
        if (self != nullptr)
            self->showListing (scan, listing);
    });
}

void MNAudioProcessorEditor::showListing (int scan, const MN::FolderListing& listing)
{
    if (scan != scanGeneration)
        return; // a newer scan follows
    removeStatus (scanningStatus);
    irsListBox->clearFiles();
    for (int i = 0; i < listing.files.size(); ++i)
    {
        irsListBox->files.add (new juce::File (listing.files[i]));
        irsListBox->setNote (listing.files[i], listing.notes[i]);
    }
    if (listing.noneSuitable.isNotEmpty())
    {
        delete bubbleMessage.getComponent();
        bubbleMessage = MN::showBubbleMessage (*dirChooser, listing.noneSuitable, 5000);
    }
    auto& properties = processor.getProperties();
    properties.setDropDownList (dirChooser->getRecentlyUsedFilenames());
    irsListBox->updateContent();
    const auto lastPath = fileFor (properties.getLastPath());
    const bool lastListed = selectLastPath (lastPath) >= 0;
    if (std::exchange (lookForWhatPlays, false))
    {
        MN::FilterSummary playing;
        if (lastListed && model.summarize (0, playing) && lastPath.getFullPathName() == playing.filePath)
        {
            refreshGrid (heardSerial());
            updateIrInfo (false);
            // What the window would have said had it found the file at once.
            statusLine->replaceFirst ("Filter loaded.");
        }
    }
    repaint();
}

void MNAudioProcessorEditor::updateIrInfo (bool clear)
{
    if (clear)
        irInfoPanel->clear();
    else
        irInfoPanel->showFile (irsListBox->fileInfo, static_cast<int> (processor.getSampleRate()), processor.getProperties().getResampleIrs());
}

void MNAudioProcessorEditor::loadFilterFile (const juce::File& file)
{
    auto& properties = processor.getProperties();
    if (autoreloadButton->getToggleState())
    {
        processor.stopReloader();
        popStatus();
    }
    statusLine->popIf (busyLoadStatus); // this attempt says how it went
    const int mode = properties.getMode();
    if (mode == MN::PropertiesBase::mono)
        return;

    const auto path = file.getFullPathName();
    const int load = ++loadGeneration;
    pushStatus (loadingStatus);
    juce::Component::SafePointer<MNAudioProcessorEditor> self (this);
    model.loadMatrix (path, [self, load, mode, path] (const MN::MatrixLoad& result) {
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
    if (! result.isLoaded())
        return;
    resetMatrixDisplay();
    irsTable->filterSerial = result.serial;
    processor.getProperties().setLastPath (mode, path);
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
    if (isBenchmarkRunning())
        return;
    MN::BenchmarkHost host;
    host.suspendProcessing = [&owner = processor] (bool suspend) { owner.suspendProcessing (suspend); };
    host.log = processor.getLogger();
    host.samplesPerBlock = [&owner = processor] { return owner.getProperties().getSamplesPerBlock(); };
    host.sampleRate = [&owner = processor] { return static_cast<int> (owner.getSampleRate()); };
    benchmark = std::make_unique<MN::BenchmarkDialog> (std::move (host), *this, benchmarkPlan.seconds, benchmarkPlan.pauseMs);
    benchmark->start();
}

void MNAudioProcessorEditor::askAutoreloadTimeout (std::function<void (int)> done)
{
    auto& properties = processor.getProperties();
    auto* window = new juce::AlertWindow ("Morlen", "Select timeout for autoreload module", juce::MessageBoxIconType::QuestionIcon, this);
    window->addTextEditor ("AutoreloadTimeout", juce::String (properties.getAutoreloadPeriod()), "timeout in ms", false);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<MNAudioProcessorEditor> self (this);
    juce::Component::SafePointer<juce::AlertWindow> dialog (window);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, dialog, done] (int result) {
        if (self == nullptr || dialog == nullptr)
            return;
        if (result == 0)
            return done (-1);
        const int value = dialog->getTextEditorContents ("AutoreloadTimeout").getIntValue();
        if (value > 100)
        {
            self->processor.getProperties().setAutoreloadPeriod (value);
            return done (value);
        }
        self->keepAlert (showAlertAsync (juce::MessageBoxIconType::WarningIcon, "Morlen", "Bad timeout value. Must be > 100 ms.", self.getComponent()));
        done (-1);
    }), true);
    keepAlert (window);
}

void MNAudioProcessorEditor::keepAlert (juce::AlertWindow* alert)
{
    openAlerts.erase (std::remove_if (openAlerts.begin(), openAlerts.end(), [] (const auto& open) { return open == nullptr; }),
                      openAlerts.end());
    openAlerts.emplace_back (alert);
}

void MNAudioProcessorEditor::showWarnings (int flags)
{
    if ((flags & 1) != 0 && (warningsShown & 1u) == 0)
    {
        processor.getLogger()->logMessage (xrunWarning);
        warningsShown |= 1u;
        keepAlert (showAlertAsync (juce::MessageBoxIconType::WarningIcon, "Morlen", xrunWarning, this));
    }
    else if ((flags & 2) != 0 && (warningsShown & 2u) == 0)
    {
        processor.getLogger()->logMessage (longBlockWarning);
        warningsShown |= 2u;
    }
}

void MNAudioProcessorEditor::showProcessorWarning()
{
    MNAudioProcessor::Warning warning;
    if (processor.takeUnshownWarning (warning))
        keepAlert (showAlertAsync (juce::MessageBoxIconType::WarningIcon, warning.title, warning.message, this));
}
