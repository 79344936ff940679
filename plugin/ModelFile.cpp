#include "plugin/ModelFile.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "neural/loader.h"

namespace Utility
{
namespace
{
// Whole numbers are weights like any other number; other elements are skipped.
std::vector<float> weightsOf(const nlohmann::json& value)
{
    std::vector<float> weights;
    if (!value.is_array())
        return weights;
    weights.reserve(value.size());
    for (const auto& element : value)
        if (element.is_number())
            weights.push_back(static_cast<float>(element.get<double>()));
    return weights;
}

std::string textOf(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

double numberOf(const nlohmann::json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return std::strtod(value.get_ref<const std::string&>().c_str(), nullptr);
    return value.is_boolean() && value.get<bool>() ? 1.0 : 0.0;
}

// The file's top-level keys become the record's fields; "config" and "metadata" only as objects.
neural::dspData recordOf(nlohmann::json& root)
{
    neural::dspData record;
    for (auto& [key, value] : root.items())
    {
        if (key == "version")
            record.version = textOf(value);
        else if (key == "architecture")
            record.architecture = textOf(value);
        else if (key == "config")
            record.config = value.is_object() ? std::move(value) : nlohmann::json(nullptr);
        else if (key == "metadata")
            record.metadata = value.is_object() ? std::move(value) : nlohmann::json(nullptr);
        else if (key == "weights")
            record.weights = weightsOf(value);
        else if (key == "sample_rate")
            record.expected_sample_rate = numberOf(value);
    }
    return record;
}
} // namespace

std::shared_ptr<KezNeuralDsp> createModelFromFile(const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return nullptr;
    // One parse straight into the model code's JSON type, without exceptions for broken text.
    auto root = nlohmann::json::parse(data, data + size, nullptr, false);
    if (!root.is_object())
        return nullptr;
    try
    {
        auto record = recordOf(root);
        // The amp stage hands every model one channel and reads one back. Other widths are refused from the
        // configuration: building a model first would cost what its width asks for, which no weight pays for.
        if (neural::channel_counts_of(record) != neural::ChannelCounts{1, 1})
            return nullptr;
        auto model = neural::get_dsp(record);
        // What was built is what the amp stage relies on; a model that wrote more channels would overflow it.
        if (model->GetNumInputChannels() != 1 || model->GetNumOutputChannels() != 1)
            return nullptr;
        auto holder = std::make_shared<KezNeuralDsp>();
        holder->model = std::move(model);
        return holder;
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace Utility
