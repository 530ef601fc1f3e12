// Helpers shared by the in-process benchmarks.
#pragma once

#include <string>

namespace bench {

// VELA_BENCH_SMOKE set: every benchmark runs once with its smallest workload
// (the test run), else with the workloads of the table.
bool Smoke();

// A temporary folder removed with everything in it when the process ends.
const std::string& ScratchFolder();

// The device form of a Linux path: backslashes, as the panel keeps them.
std::wstring DevicePath(const std::string& path);

// Writes a file, creating its folders; false on any failure.
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace bench
