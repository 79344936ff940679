#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui::TavixMenu
{
// The outline of a folder with a tab, drawn beside the sub-menu entries.
std::unique_ptr<juce::Drawable> folderIcon();
} // namespace Gui::TavixMenu
