#include <random>
#include <string>
#include <vector>

#include "BinaryData.h"
#include "plugin/AmpModelTable.h"
#include "tests/plugin/PluginTestSupport.h"

namespace
{
// A block of noise through a prepared model.
std::vector<double> noiseResponse(KezNeuralDsp& holder)
{
    std::mt19937 generator(5);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    std::vector<double> input(256), output(256);
    for (double& v : input)
        v = uniform(generator);
    double* in[] = {input.data()};
    double* out[] = {output.data()};
    holder.model->process(in, out, 256);
    return output;
}

TEST(AmpModelTable, HoldsEachAmpAndGainInOrderAsBuiltAndPreparedOneByOne)
{
    // Built and prepared on several threads; each slot must hold the model of its own file, in the
    // state that a lone build and reset give it.
    const auto table = Utility::buildAmpModelTable();
    ASSERT_EQ(table.size(), 38u);
    Utility::prepareAmpModelTable(table, 44100.0, 300);
    const char* gains[] = {"1_0", "1_5", "2_0", "2_5", "3_0", "3_5", "4_0", "4_5", "5_0", "5_5",
                           "6_0", "6_5", "7_0", "7_5", "8_0", "8_5", "9_0", "9_5", "10_0"};
    for (std::size_t slot = 0; slot < table.size(); ++slot)
    {
        const std::string name = "AMP" + std::to_string(slot / 19 + 1) + "GAIN" + gains[slot % 19] + "_wav_model";
        int size = 0;
        const char* data = BinaryData::getNamedResource(name.c_str(), size);
        const auto alone = Utility::createModelFromFile(data, size);
        ASSERT_NE(alone, nullptr) << name;
        ASSERT_NE(table[slot], nullptr) << name;
        alone->model->Reset(44100.0, 300);
        EXPECT_EQ(table[slot]->sampleRate, 44100.0) << name;
        EXPECT_EQ(table[slot]->maxBlockSize, 300) << name;
        EXPECT_EQ(noiseResponse(*table[slot]), noiseResponse(*alone)) << name;
    }
}
} // namespace
