#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"

namespace kez::test
{
// The fixture of suites that share one processor: construction loads every model, cabinet and factory
// preset, so each suite builds it once and its tests run on it in turn.
class SharedProcessorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { processor = std::make_unique<EqAudioProcessor>(); }
    static void TearDownTestSuite() { processor.reset(); }

    static inline std::unique_ptr<EqAudioProcessor> processor;
};
} // namespace kez::test
