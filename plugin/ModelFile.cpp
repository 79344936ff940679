#include "plugin/ModelFile.h"

#include <juce_core/juce_core.h>

#include "neural/loader.h"

namespace Utility
{
namespace
{
nlohmann::json objectAsJson(const juce::var& value)
{
    if (!value.isObject())
        return nullptr;
    return nlohmann::json::parse(juce::JSON::toString(value, true).toStdString());
}

// JUCE's reader keeps whole numbers as integers; they are weights like any other number.
std::vector<float> weightsOf(const juce::var& value)
{
    std::vector<float> weights;
    if (const auto* array = value.getArray())
    {
        weights.reserve(static_cast<size_t>(array->size()));
        for (const auto& element : *array)
            if (element.isDouble() || element.isInt() || element.isInt64())
                weights.push_back(static_cast<float>(static_cast<double>(element)));
    }
    return weights;
}

neural::dspData recordOf(juce::DynamicObject& root)
{
    neural::dspData record;
    for (const auto& property : root.getProperties())
    {
        const auto key = property.name.toString();
        if (key == "version")
            record.version = property.value.toString().toStdString();
        else if (key == "architecture")
            record.architecture = property.value.toString().toStdString();
        else if (key == "config")
            record.config = objectAsJson(property.value);
        else if (key == "metadata")
            record.metadata = objectAsJson(property.value);
        else if (key == "weights")
            record.weights = weightsOf(property.value);
        else if (key == "sample_rate")
            record.expected_sample_rate = static_cast<double>(property.value);
    }
    return record;
}
} // namespace

std::shared_ptr<KezNeuralDsp> createModelFromFile(const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return nullptr;
    juce::var root;
    if (juce::JSON::parse(juce::String::fromUTF8(data, size), root).failed())
        return nullptr;
    auto* object = root.getDynamicObject();
    if (object == nullptr)
        return nullptr;
    try
    {
        auto record = recordOf(*object);
        auto holder = std::make_shared<KezNeuralDsp>();
        holder->model = neural::get_dsp(record);
        return holder;
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace Utility
