#pragma once

namespace ostrel
{

/** How a view renders. Every view of the window draws on the CPU; asking for the GPU is refused. */
enum class VisualBackend : int
{
    cpu = 0,
    gpu = 1
};

} // namespace ostrel
