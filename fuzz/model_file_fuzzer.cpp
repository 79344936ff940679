// Builds a model from arbitrary bytes as the processor does with a model file, and runs a model that loads
// as the processor does: a reset, then one short block of the single channel that the loader lets through.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <vector>

#include "neural/builtin_architectures.h"
#include "plugin/ModelFile.h"

namespace
{
constexpr int blockSize = 64;

struct QuietModelCode
{
    QuietModelCode()
    {
        neural::register_builtin_architectures();
        std::cerr.rdbuf(nullptr); // the model code's messages would flood the log
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QuietModelCode setUp;
    if (size > static_cast<std::size_t>(INT_MAX))
        return 0;
    const auto holder = Utility::createModelFromFile(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (holder == nullptr || holder->model == nullptr)
        return 0;
    holder->model->Reset(48000.0, blockSize);
    std::vector<double> input(blockSize, 0.25);
    std::vector<double> output(blockSize, 0.0);
    double* inputs[] = {input.data()};
    double* outputs[] = {output.data()};
    holder->model->process(inputs, outputs, blockSize);
    return 0;
}
