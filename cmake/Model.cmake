# The neural model library: standard library and nlohmann json only, no JUCE, so the model tests,
# benchmarks and fuzzers build in seconds.
set(QM_MODEL_SOURCES
    "${CMAKE_CURRENT_SOURCE_DIR}/Source/RT_LSTM.cpp")

add_library(quillmere_model STATIC ${QM_MODEL_SOURCES})
target_include_directories(quillmere_model PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/Source")
target_link_libraries(quillmere_model PUBLIC nlohmann_json::nlohmann_json)
