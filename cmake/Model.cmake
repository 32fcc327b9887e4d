# The neural model library: standard library and nlohmann json only, no JUCE, so the model tests,
# benchmarks and fuzzers build in seconds. Paths are relative to this file so that small standalone
# projects (the fuzzer) can include it too.
get_filename_component(qm_model_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# Every kernel file is compiled for every processor; each holds code only for its own (an Apple
# universal build compiles each file once per architecture in one compiler call).
set(QM_MODEL_SOURCES
    "${qm_model_root}/Source/RT_LSTM.cpp"
    "${qm_model_root}/Source/RT_LSTM_Scalar.cpp"
    "${qm_model_root}/Source/RT_LSTM_SSE2.cpp"
    "${qm_model_root}/Source/RT_LSTM_AVX2.cpp"
    "${qm_model_root}/Source/RT_LSTM_AVX512.cpp"
    "${qm_model_root}/Source/RT_LSTM_NEON.cpp")

add_library(quillmere_model STATIC ${QM_MODEL_SOURCES})
target_include_directories(quillmere_model PUBLIC "${qm_model_root}/Source")
target_link_libraries(quillmere_model PUBLIC nlohmann_json::nlohmann_json)
target_compile_features(quillmere_model PUBLIC cxx_std_17)

# The processors this build compiles for: each architecture of an Apple build, else the target's.
if(APPLE AND CMAKE_OSX_ARCHITECTURES)
    set(qm_model_architectures ${CMAKE_OSX_ARCHITECTURES})
else()
    set(qm_model_architectures ${CMAKE_SYSTEM_PROCESSOR})
endif()
list(LENGTH qm_model_architectures qm_model_architecture_count)
string(TOLOWER "${qm_model_architectures}" qm_model_architectures)
set(qm_model_for_x86_64 OFF)
foreach(arch IN LISTS qm_model_architectures)
    if(arch MATCHES "^(x86_64|x86_64h|amd64|x64)$")
        set(qm_model_for_x86_64 ON)
    endif()
endforeach()

# Instruction-set flags for one x86-64 kernel file. In a build for several architectures each flag goes
# to the x86-64 compilation only (arm64 needs none: NEON is part of the architecture).
function(qm_model_x86_64_options source)
    set(options "")
    foreach(flag IN LISTS ARGN)
        if(qm_model_architecture_count GREATER 1)
            list(APPEND options "SHELL:-Xarch_x86_64 ${flag}")
        else()
            list(APPEND options "${flag}")
        endif()
    endforeach()
    set_source_files_properties("${qm_model_root}/Source/${source}"
        PROPERTIES COMPILE_OPTIONS "${options};-ffp-contract=off")
endfunction()

# Each x86 kernel file gets its own instruction set, chosen at run time. None may use FMA, so a*b+c stays
# two roundings and every path gives the same bits: contraction is off everywhere (arm64 compilers fuse
# into FMLA without it), and GCC also gets -mno-fma (clang ties FMA to AVX-512 and rejects that; it emits
# none with contraction off, which the model_kernels_without_fma test checks on the built library).
if(qm_model_for_x86_64)
    set(qm_no_fma "")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(qm_no_fma -mno-fma)
    endif()
    qm_model_x86_64_options(RT_LSTM_AVX2.cpp -mavx2 ${qm_no_fma})
    qm_model_x86_64_options(RT_LSTM_AVX512.cpp -mavx512f ${qm_no_fma})
endif()
target_compile_options(quillmere_model PRIVATE -ffp-contract=off)
