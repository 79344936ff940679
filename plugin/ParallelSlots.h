#pragma once

#include <cstddef>
#include <functional>

namespace Utility
{
// Calls work(slot) once for every slot below count, spread over a few threads that have all ended
// when this returns. The work for different slots must be independent. When a call throws, the
// slots not yet taken are skipped and the first exception is raised again here.
void forEachSlotInParallel(std::size_t count, const std::function<void(std::size_t)>& work);
} // namespace Utility
