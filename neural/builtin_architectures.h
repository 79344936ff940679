#pragma once

namespace neural
{
// Registers every built-in architecture whose name is not registered yet. A static library's
// self-registering objects may be dropped by the linker; this call brings them back.
void register_builtin_architectures();
} // namespace neural
