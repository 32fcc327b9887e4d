#pragma once

#include <cstddef>
#include <cstdint>

// Loads the bytes as a model file into a model that already holds weights and state. Returns false
// when a promise of load_json is broken: a failed load must throw a std::exception and leave the model
// exactly as it was; a successful one must leave a runnable network. Crashes and leaks are the
// sanitizers' to report.
bool loadJsonKeepsItsPromises (const std::uint8_t* data, std::size_t size);
