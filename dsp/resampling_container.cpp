#include "dsp/resampling_container.h"

namespace dsp
{
// The one configuration the plug-in uses, compiled once here.
template class LanczosResampler<double, 1, 12>;
template class ResamplingContainer<double, 1, 12>;
} // namespace dsp
