// Reading activation specifications and turning them into activation objects.
#include "neural/activations.h"

#include <stdexcept>
#include <utility>

#include "neural/optional_key.h"

namespace neural::activations
{
namespace
{
// This slope is used whenever a leaky slope is absent from a config, and for the shared default
// instances.
constexpr float kDefaultSlope = 0.01f;

// The table's objects live for the whole program; its pointers must never delete them.
std::shared_ptr<Activation> make_singleton_ptr(Activation& activation)
{
    // The empty deleter makes the pointer non-owning, so handing out copies and dropping them
    // never destroys the function-static object.
    return std::shared_ptr<Activation>(&activation, [](Activation*) {});
}

const std::unordered_map<std::string, ActivationType>& type_map()
{
    // Lookup is exact and case-sensitive; the leaky hard tanh is accepted under two
    // capitalisations.
    static const std::unordered_map<std::string, ActivationType> names{
        {"Tanh", ActivationType::Tanh},
        {"Hardtanh", ActivationType::Hardtanh},
        {"Fasttanh", ActivationType::Fasttanh},
        {"ReLU", ActivationType::ReLU},
        {"LeakyReLU", ActivationType::LeakyReLU},
        {"PReLU", ActivationType::PReLU},
        {"Sigmoid", ActivationType::Sigmoid},
        {"SiLU", ActivationType::SiLU},
        {"Hardswish", ActivationType::Hardswish},
        {"LeakyHardtanh", ActivationType::LeakyHardtanh},
        {"LeakyHardTanh", ActivationType::LeakyHardtanh},
        {"Softsign", ActivationType::Softsign},
    };
    return names;
}

// Throws for any name not in the map, so an unknown name fails while the config is parsed rather
// than when the activation is built.
ActivationType type_from_name(const std::string& name)
{
    const auto& names = type_map();
    const auto found = names.find(name);
    if (found == names.end())
        throw std::runtime_error("Unknown activation type: " + name);
    return found->second;
}

// Looks up a shared instance by its table key; only names present in _activations are found.
std::shared_ptr<Activation> shared_instance(const std::string& name)
{
    const auto& table = Activation::_activations();
    const auto found = table.find(name);
    if (found == table.end())
        throw std::runtime_error("Unknown activation type: " + name);
    return found->second;
}
} // namespace

// An object must have a "type" key, and parameters are read only for the types that take them; the
// rest of the object is ignored. A bare string yields its type with every parameter empty. Any
// other JSON kind throws.
ActivationConfig ActivationConfig::from_json(const nlohmann::json& j)
{
    ActivationConfig config;
    if (j.is_object())
    {
        if (!j.contains("type"))
            throw std::runtime_error("Activation config is missing \"type\"");
        // The "type" value must be a JSON string, otherwise get throws.
        config.type = type_from_name(j.at("type").get<std::string>());
        switch (config.type)
        {
            case ActivationType::LeakyReLU:
                config.negative_slope = optional_key(j, "negative_slope", kDefaultSlope);
                break;
            case ActivationType::LeakyHardtanh:
                config.min_val = optional_key(j, "min_val", -1.0f);
                config.max_val = optional_key(j, "max_val", 1.0f);
                config.min_slope = optional_key(j, "min_slope", kDefaultSlope);
                config.max_slope = optional_key(j, "max_slope", kDefaultSlope);
                break;
            case ActivationType::PReLU:
                // negative_slope takes precedence when both keys are present. With neither key,
                // both stay empty and get_activation falls back to kDefaultSlope. An empty list is
                // rejected here, before ActivationPReLU would reject it.
                if (j.contains("negative_slope"))
                    config.negative_slope = j.at("negative_slope").get<float>();
                else if (j.contains("negative_slopes"))
                {
                    auto slopes = j.at("negative_slopes").get<std::vector<float>>();
                    if (slopes.empty())
                        throw std::runtime_error("PReLU needs at least one negative slope");
                    config.negative_slopes = std::move(slopes);
                }
                break;
            default:
                break;
        }
        return config;
    }
    if (j.is_string())
    {
        config.type = type_from_name(j.get<std::string>());
        return config;
    }
    throw std::runtime_error("Invalid activation config: expected string or object");
}

// Function-local statics are built once, on the first call, and the language makes that
// initialisation thread-safe; every call returns the same table.
const Activation::Table& Activation::_activations()
{
    static ActivationTanh _TANH;
    static ActivationHardTanh _HARD_TANH;
    static ActivationFastTanh _FAST_TANH;
    static ActivationReLU _RELU;
    static ActivationLeakyReLU _LEAKY_RELU(kDefaultSlope);
    static ActivationSigmoid _SIGMOID;
    static ActivationSwish _SWISH;
    static ActivationHardSwish _HARD_SWISH;
    static ActivationLeakyHardTanh _LEAKY_HARD_TANH(-1.0f, 1.0f, kDefaultSlope, kDefaultSlope);
    static ActivationPReLU _PRELU(kDefaultSlope);
    static ActivationSoftsign _SOFTSIGN;
    // Keys are the model-file names, with only the "LeakyHardtanh" spelling used here.
    static const Table table{
        {"Tanh", make_singleton_ptr(_TANH)},
        {"Hardtanh", make_singleton_ptr(_HARD_TANH)},
        {"Fasttanh", make_singleton_ptr(_FAST_TANH)},
        {"ReLU", make_singleton_ptr(_RELU)},
        {"LeakyReLU", make_singleton_ptr(_LEAKY_RELU)},
        {"Sigmoid", make_singleton_ptr(_SIGMOID)},
        {"SiLU", make_singleton_ptr(_SWISH)},
        {"Hardswish", make_singleton_ptr(_HARD_SWISH)},
        {"LeakyHardtanh", make_singleton_ptr(_LEAKY_HARD_TANH)},
        {"PReLU", make_singleton_ptr(_PRELU)},
        {"Softsign", make_singleton_ptr(_SOFTSIGN)},
    };
    return table;
}

// Types without parameters get the shared instance, and LeakyReLU shares it only when no slope was
// given. PReLU and LeakyHardtanh are always built anew, with absent parameters taking the defaults
// of the shared instances.
std::shared_ptr<Activation> Activation::get_activation(const ActivationConfig& config)
{
    switch (config.type)
    {
        case ActivationType::Tanh:
            return shared_instance("Tanh");
        case ActivationType::Hardtanh:
            return shared_instance("Hardtanh");
        case ActivationType::Fasttanh:
            return shared_instance("Fasttanh");
        case ActivationType::ReLU:
            return shared_instance("ReLU");
        case ActivationType::Sigmoid:
            return shared_instance("Sigmoid");
        case ActivationType::SiLU:
            return shared_instance("SiLU");
        case ActivationType::Hardswish:
            return shared_instance("Hardswish");
        case ActivationType::Softsign:
            return shared_instance("Softsign");
        case ActivationType::LeakyReLU:
            if (config.negative_slope)
                return std::make_shared<ActivationLeakyReLU>(*config.negative_slope);
            return shared_instance("LeakyReLU");
        case ActivationType::PReLU:
            // A slope list wins over a single slope, so a config built by hand with both set
            // ignores negative_slope.
            if (config.negative_slopes)
                return std::make_shared<ActivationPReLU>(*config.negative_slopes);
            return std::make_shared<ActivationPReLU>(config.negative_slope.value_or(kDefaultSlope));
        case ActivationType::LeakyHardtanh:
            return std::make_shared<ActivationLeakyHardTanh>(
                config.min_val.value_or(-1.0f), config.max_val.value_or(1.0f), config.min_slope.value_or(kDefaultSlope),
                config.max_slope.value_or(kDefaultSlope));
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; the
    // message gives its number.
    throw std::runtime_error("Unknown activation type: " + std::to_string(static_cast<int>(config.type)));
}
} // namespace neural::activations
