/*
 * Defines the shared preset names and interface colours as constant objects built during static
 * initialisation, so code running in other files' static initialisers cannot rely on them yet.
 */
#include "plugin/Constants.h"

namespace Constants
{
// The 31 entries must stay in step with NUM_FACTORY_PRESETS, and each entry's position picks its
// resource: "Neo Soul" is "_1_preset" and "Jamz" is "_31_preset". Inserting or reordering a name
// moves every later name onto another preset's data.
const juce::StringArray factoryPresets{"Neo Soul",
                                       "Electric Gypsy",
                                       "Bliss",
                                       "Tokyo Kissa",
                                       "Beautiful Day",
                                       "Slap Rock",
                                       "Afterglow",
                                       "The Message",
                                       "Kezstice",
                                       "Chorus Overload",
                                       "Hard Rock Chorus",
                                       "Dark Tone",
                                       "Queen Killer",
                                       "Moonlit",
                                       "Warm Waves",
                                       "Azure",
                                       "Golden Hour",
                                       "Kezara",
                                       "Tidal",
                                       "Endless Summer",
                                       "Tranquility",
                                       "Dreamscape",
                                       "Zadoru Tavix",
                                       "Sun Kissed",
                                       "Acoustic Oasis",
                                       "Tropical Rain",
                                       "Paradise",
                                       "Heatwave",
                                       "Clean as Folk",
                                       "Canyonaro Delay",
                                       "Jamz"};

// JUCE reads these values as 0xAARRGGBB, so both colours are fully opaque.
const juce::Colour lightColour{0xFFFBF3E3};
const juce::Colour darkBackgroundColour{0xFF050505};
} // namespace Constants
