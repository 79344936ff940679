#pragma once

#include <juce_graphics/juce_graphics.h>

// The six colours of the preset bar, the cabinet row and their popup menus.
namespace Gui::TavixMenu
{
inline const juce::Colour fieldBackground{0xFF1B1B1Bu};
inline const juce::Colour fieldOutline{0xFF3A3A3Au};
inline const juce::Colour menuBackground{0xFF272727u};
inline const juce::Colour menuHighlight{0xFF3D3D3Du};
inline const juce::Colour textPrimary{0xFFE9E9E9u};
inline const juce::Colour textDim{0xFF9A9A9Au};
} // namespace Gui::TavixMenu
