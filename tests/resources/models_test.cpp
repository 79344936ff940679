// Checks the generated factory amp models against the C++ loader: every file has the layout
// the plug-in reads, loads as a two-size container whose running net is the fast path, and
// reproduces the output that the trainer computed when it exported the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "neural/builtin_architectures.h"
#include "neural/container.h"
#include "neural/loader.h"
#include "neural/model.h"
#include "neural/wavenet_parser.h"

namespace
{
namespace fs = std::filesystem;

// The fixtures sit outside the resources folder, reached by going one level up from it.
const fs::path kModelDir = fs::path(KEZ_RESOURCES_DIR) / "models";
const fs::path kFixtureDir = fs::path(KEZ_RESOURCES_DIR) / ".." / "tests" / "resources" / "fixtures";
// GetPrewarmSamples must return exactly this count for every factory model.
constexpr int kFastPathPrewarmSamples = 6346;

// Two amps × 19 gain steps give 38 names; step 18 is 1.0 + 9.0 = 10.0, printed by "%.1f" as
// "AMP2-GAIN10.0.wav.model".
std::vector<std::string> factoryModelNames()
{
    std::vector<std::string> names;
    for (int amp = 1; amp <= 2; ++amp)
    {
        for (int step = 0; step < 19; ++step)
        {
            char name[40];
            std::snprintf(name, sizeof name, "AMP%d-GAIN%.1f.wav.model", amp, 1.0 + 0.5 * step);
            names.emplace_back(name);
        }
    }
    return names;
}

// Templated so the layout check can use ordered_json, which keeps key order, while loading uses
// plain json.
template <typename Json>
Json readJson(const fs::path& path)
{
    std::ifstream in(path);
    // Throwing here names the missing path instead of failing later inside the parser on an empty
    // stream.
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    return Json::parse(in);
}

// The way the plug-in hands an embedded model file to the loader.
std::unique_ptr<neural::DSP> loadModelFile(const nlohmann::json& file)
{
    // Architectures are registered before get_dsp resolves the file's architecture name.
    neural::register_builtin_architectures();
    // at() throws on a missing required key; only metadata may be absent, and it then defaults to
    // a null json.
    neural::dspData data{file.at("version").get<std::string>(),
                         file.at("architecture").get<std::string>(),
                         file.at("config"),
                         file.value("metadata", nlohmann::json()),
                         file.at("weights").get<std::vector<float>>(),
                         file.at("sample_rate").get<double>()};
    return neural::get_dsp(data);
}

// gtest parameter names must be alphanumeric or underscore: "AMP1-GAIN1.5.wav.model" becomes
// "AMP1_GAIN1_5"; a fixture name without ".wav.model" keeps its whole name, so "a.json" becomes
// "a_json".
std::string testName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param.substr(0, info.param.find(".wav.model"));
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// Comparing sets fails on an extra .model file as well as a missing one; files with other
// extensions are ignored.
TEST(FactoryModels, DirectoryHoldsExactlyTheThirtyEightFiles)
{
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(kModelDir))
    {
        if (entry.path().extension() == ".model")
            found.insert(entry.path().filename().string());
    }
    const auto expectedNames = factoryModelNames();
    EXPECT_EQ(found, std::set<std::string>(expectedNames.begin(), expectedNames.end()));
}

class FactoryModelFile : public testing::TestWithParam<std::string>
{
};

TEST_P(FactoryModelFile, HasTheEmbeddedLayout)
{
    const auto file = readJson<nlohmann::ordered_json>(kModelDir / GetParam());

    std::vector<std::string> keys;
    for (const auto& item : file.items())
        keys.push_back(item.key());
    // Order matters here, because ordered_json lists keys as they appear in the file.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"version", "metadata", "architecture", "config", "weights", "sample_rate"}));
    EXPECT_EQ(file["version"], "0.7.0");
    EXPECT_EQ(file["architecture"], "SlimmableContainer");
    // The sample rate must be written as an integer, so 48000.0 fails.
    EXPECT_TRUE(file["sample_rate"].is_number_integer());
    EXPECT_EQ(file["sample_rate"], 48000);
    // The top-level weights are empty; the weights live in each submodel.
    EXPECT_EQ(file["weights"], nlohmann::ordered_json::array());
    for (const char* key : {"date", "loudness", "gain", "training"})
        EXPECT_TRUE(file["metadata"].contains(key)) << key;
    // substr(9) drops "AMP1-GAIN" and leaves "1.5.wav.model"; stod reads "1.5" and stops at the
    // second dot.
    EXPECT_DOUBLE_EQ(file["metadata"]["gain"].get<double>(), std::stod(GetParam().substr(9)));

    const auto& submodels = file["config"]["submodels"];
    ASSERT_EQ(submodels.size(), 2u);
    const struct
    {
        double maxValue;
        int channels;
        std::size_t weights;
    } expected[] = {{0.5, 3, 1871}, {1.0, 8, 12146}};
    for (std::size_t i = 0; i < 2; ++i)
    {
        const auto& model = submodels[i]["model"];
        EXPECT_EQ(submodels[i]["max_value"].get<double>(), expected[i].maxValue);
        EXPECT_EQ(model["version"], "0.7.0");
        EXPECT_EQ(model["architecture"], "WaveNet");
        EXPECT_EQ(model["sample_rate"], 48000);
        ASSERT_EQ(model["weights"].size(), expected[i].weights);
        for (const auto& weight : model["weights"])
            ASSERT_TRUE(weight.is_number() && std::isfinite(weight.get<double>()));
        EXPECT_EQ(model["config"]["head_scale"].get<float>(), model["weights"].back().get<float>());

        int channels = 0;
        // is_a2_shape gets a plain json copy of the config and writes the channel count it
        // recognises.
        EXPECT_TRUE(neural::wavenet::a2_fast::is_a2_shape(nlohmann::json(model["config"]), &channels));
        EXPECT_EQ(channels, expected[i].channels);
        for (const char* film :
             {"conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film", "activation_pre_film",
              "activation_post_film", "layer1x1_post_film", "head1x1_post_film"})
            EXPECT_EQ(model["config"]["layers"][0][film]["active"], false) << film;
    }
}

TEST_P(FactoryModelFile, LoadsAsContainerRunningTheEightChannelFastPath)
{
    const auto file = readJson<nlohmann::json>(kModelDir / GetParam());
    auto model = loadModelFile(file);

    // The cast fails, and the ASSERT stops the test, if the loader built anything other than a
    // container.
    auto* container = dynamic_cast<neural::container::ContainerModel*>(model.get());
    ASSERT_NE(container, nullptr);
    // The single breakpoint matches the first submodel's max_value of 0.5.
    EXPECT_EQ(container->GetSlimmableSizeBreakpoints(), std::vector<double>{0.5});
    // The fast path reports one prewarm sample fewer than the general WaveNet of the same shape.
    EXPECT_EQ(model->GetPrewarmSamples(), kFastPathPrewarmSamples);
    ASSERT_TRUE(model->HasLoudness());
    EXPECT_DOUBLE_EQ(model->GetLoudness(), file["metadata"]["loudness"].get<double>());

    // Reset comes before process; the 256-sample sine at amplitude 0.5 is processed in place, with
    // input and output on the same buffer.
    model->Reset(48000.0, 256);
    std::vector<double> samples(256);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5 * std::sin(0.05 * static_cast<double>(i));
    double* channel = samples.data();
    model->process(&channel, &channel, static_cast<int>(samples.size()));
    for (double y : samples)
        ASSERT_TRUE(std::isfinite(y) && std::abs(y) < 2.0) << y;
}

INSTANTIATE_TEST_SUITE_P(AllAmpsAndGains, FactoryModelFile, testing::ValuesIn(factoryModelNames()), testName);

// Sorted because directory_iterator's order is unspecified, which keeps the instantiated test
// names stable.
std::vector<std::string> fixtureNames()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kFixtureDir))
    {
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class GoldenOutput : public testing::TestWithParam<std::string>
{
};

// The trainer ran its PyTorch net on this input after silence; the plug-in's prewarm gives
// the model the same silent past.
TEST_P(GoldenOutput, MatchesTheTrainersOutput)
{
    const auto fixture = readJson<nlohmann::json>(kFixtureDir / GetParam());
    // The fixture names its model file under "model"; input and output must be the same length.
    auto model = loadModelFile(readJson<nlohmann::json>(kModelDir / fixture.at("model").get<std::string>()));
    auto samples = fixture.at("input").get<std::vector<double>>();
    const auto expected = fixture.at("output").get<std::vector<double>>();
    ASSERT_EQ(samples.size(), expected.size());

    // Processes in 128-sample blocks in place; the last block may be shorter, e.g. 300 samples run
    // as 128, 128 and 44.
    constexpr int kBlock = 128;
    model->Reset(48000.0, kBlock);
    for (std::size_t start = 0; start < samples.size(); start += kBlock)
    {
        double* block = samples.data() + start;
        model->process(&block, &block, static_cast<int>(std::min<std::size_t>(kBlock, samples.size() - start)));
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(samples[i] - expected[i]));
    // Passes only if no sample differs from the trainer's output by 1e-4 or more.
    EXPECT_LT(worst, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenOutput, testing::ValuesIn(fixtureNames()), testName);

TEST(GoldenOutputFixtures, CoverBothAmps)
{
    const auto names = fixtureNames();
    for (const char* prefix : {"AMP1-", "AMP2-"})
    {
        // rfind(prefix, 0) == 0 is a starts-with test, so at least one fixture per amp must exist.
        EXPECT_TRUE(
            std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; }))
            << prefix;
    }
}
} // namespace
