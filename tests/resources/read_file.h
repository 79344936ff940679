#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kez::test
{
// The whole file as bytes; empty when it cannot be read.
inline std::vector<unsigned char> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<unsigned char> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}
} // namespace kez::test
