#pragma once

#include "processor/MNAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace MN::test
{

/** A fresh processor per test, as a host creates it (not yet prepared). */
class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<MNAudioProcessor>();
    }

    void TearDown() override { processor.reset(); }

    Properties& properties() { return processor->getProperties(); }

    juce::String logText() const { return processor->getLogger()->getLogFile().loadFileAsString(); }

    static void setPlain (juce::RangedAudioParameter& parameter, float plainValue)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
    }

    std::unique_ptr<MNAudioProcessor> processor;
};

} // namespace MN::test
