/*
 * Registers the five built-in architecture parsers in the shared parser registry under their
 * configuration names, skipping each name that already has a parser so that a repeated call
 * changes nothing.
 */
#include "neural/builtin_architectures.h"

#include <string>
#include <utility>

#include "neural/container.h"
#include "neural/convnet.h"
#include "neural/linear.h"
#include "neural/loader.h"
#include "neural/lstm.h"
#include "neural/wavenet_parser.h"

namespace neural
{
namespace
{
void register_if_missing(const std::string& name, ConfigParser parser)
{
    auto& registry = ConfigParserRegistry::instance();
    // Only an absent name is registered, so a parser already present for it is kept.
    if (registry.find(name) == nullptr)
        registry.registerParser(name, std::move(parser));
}
} // namespace

void register_builtin_architectures()
{
    register_if_missing("WaveNet", wavenet::create_config);
    register_if_missing("SlimmableContainer", container::create_config);
    register_if_missing("ConvNet", convnet::create_config);
    register_if_missing("LSTM", lstm::create_config);
    register_if_missing("Linear", linear::create_config);
}
} // namespace neural
