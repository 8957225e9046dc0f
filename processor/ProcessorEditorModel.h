/*
 * Serves the editor's EditorModel interface for one MNAudioProcessor, which it reaches through a
 * reference it keeps for its whole life. Requests that finish later report through their done
 * callbacks and are carried by the jobs member; getPendingRequests reports how many that member
 * still holds. Because those jobs act on the processor, stopJobs has to run on the message thread
 * before the processor is destroyed, and the model itself must not outlive the processor either.
 */
#pragma once

#include "processor/BackgroundJobs.h"
#include "processor/EditorModel.h"
#include "processor/MatrixRequests.h"
#include "processor/StatusNews.h"

// Declared only: the model holds the processor by reference, so this header needs no full
// definition of it.
class MNAudioProcessor;

namespace MN
{

/** The editor model of one processor, over its filter engine. Its
    background jobs end before the processor goes (stopJobs). */
class ProcessorEditorModel final : public EditorModel
{
public:
    // Binds the reference and nothing more; owner must stay alive for as long as this model does.
    explicit ProcessorEditorModel (MNAudioProcessor& owner) noexcept : processor (owner) {}

    bool readMatrix (int serial, const std::function<void (const MatrixReading&)>& reader) override;
    int getHeardSerial() override;
    bool summarize (int serial, FilterSummary& summary) override;
    int takeStatusNews() override;
    bool acceptsCellEdits() override;
    void loadCell (const juce::String& path, int row, int col, std::function<void (const CellEdit&)> done) override;
    void copyCell (int sourceRow, int sourceCol, int row, int col, std::function<void (const CellEdit&)> done) override;
    void loadMatrix (const juce::String& path, std::function<void (const MatrixLoad&)> done) override;
    void loadMatrix (const juce::String& path, const juce::String& sofaDirections, std::function<void (const MatrixLoad&)> done) override;
    void offerSofaDirections (const juce::String& path, std::function<void (const SofaDirectionsOffer&)> done) override;
    void listFolder (const juce::File& folder, const juce::Array<juce::File>& candidates,
                     std::function<void (const FolderListing&)> done) override;
    // Answered straight from the job queue, so the count includes a request that is still running
    // as well as those waiting.
    int getPendingRequests() const noexcept override { return jobs.getPending(); }
    bool isMonoSoundFile (const juce::String& path) const override;
    juce::StringArray describeForInfo (const juce::String& path) const override;
    PackWrite writePack (const PackRequest& request) override;
    juce::String getLibraryVersions() const override;
    int getPlayingMode() override;
    double getHostSampleRate() const override;
    EditorNotifier& getNotifier() noexcept override;
    Properties& getProperties() noexcept override;
    std::shared_ptr<PluginLog> getLog() const override;
    void startReloader (const juce::String& path) override;
    void stopReloader() override;
    void setReportLatency (bool report) override;
    void suspendProcessing (bool suspend) override;
    bool isProcessingSuspended() const noexcept override;
    bool takeUnshownWarning (UserWarning& warning) override;

    /** Message thread: waits for the request that runs and drops the rest. */
    void stopJobs() { jobs.stop(); }

private:
    void load (const MatrixRequests::Request& request, std::function<void (const MatrixLoad&)> done);

    MNAudioProcessor& processor;
    BackgroundJobs jobs;
    StatusNews statusNews;
};

} // namespace MN
