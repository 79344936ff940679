/*
 * Builds a closed outline in a box about ten units wide: a body with a raised tab on its upper
 * left, returned as an unfilled drawable stroked in the dim menu text colour.
 */
#include "gui/widgets/FolderIcon.h"

#include "gui/widgets/TavixMenuPalette.h"

namespace Gui::TavixMenu
{
std::unique_ptr<juce::Drawable> folderIcon()
{
    juce::Path outline;
    outline.startNewSubPath(0.6f, 2.0f);
    outline.lineTo(4.0f, 2.0f);
    outline.lineTo(5.0f, 3.3f);
    outline.lineTo(9.4f, 3.3f);
    outline.lineTo(9.4f, 8.0f);
    outline.lineTo(0.6f, 8.0f);
    outline.closeSubPath();

    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath(outline);
    // The transparent fill leaves only the 0.8-unit stroke visible, so the icon reads as an
    // outline.
    icon->setFill(juce::Colours::transparentBlack);
    icon->setStrokeFill(textDim);
    icon->setStrokeThickness(0.8f);
    return icon;
}
} // namespace Gui::TavixMenu
