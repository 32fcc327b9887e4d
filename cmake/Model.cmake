# The neural model library: standard library and nlohmann json only, no JUCE, so the model tests,
# benchmarks and fuzzers build in seconds. Paths are relative to this file so that small standalone
# projects (the fuzzer) can include it too.
get_filename_component(qm_model_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(QM_MODEL_SOURCES
    "${qm_model_root}/Source/RT_LSTM.cpp"
    "${qm_model_root}/Source/RT_LSTM_SSE2.cpp"
    "${qm_model_root}/Source/RT_LSTM_AVX2.cpp"
    "${qm_model_root}/Source/RT_LSTM_AVX512.cpp")

add_library(quillmere_model STATIC ${QM_MODEL_SOURCES})
target_include_directories(quillmere_model PUBLIC "${qm_model_root}/Source")
target_link_libraries(quillmere_model PUBLIC nlohmann_json::nlohmann_json)
target_compile_features(quillmere_model PUBLIC cxx_std_17)

# Each kernel file gets its own instruction set, chosen at run time. None may use FMA, so a*b+c stays two
# roundings and every path gives the same bits: contraction is off everywhere, and GCC also gets
# -mno-fma (clang ties FMA to AVX-512 and rejects that; it emits none with contraction off, which the
# model_kernels_without_fma test checks on the built library).
set_source_files_properties("${qm_model_root}/Source/RT_LSTM_AVX2.cpp"
    PROPERTIES COMPILE_OPTIONS "-mavx2;$<$<CXX_COMPILER_ID:GNU>:-mno-fma>;-ffp-contract=off")
set_source_files_properties("${qm_model_root}/Source/RT_LSTM_AVX512.cpp"
    PROPERTIES COMPILE_OPTIONS "-mavx512f;$<$<CXX_COMPILER_ID:GNU>:-mno-fma>;-ffp-contract=off")
target_compile_options(quillmere_model PRIVATE -ffp-contract=off)
