# Dependencies of a cross build, taken from the build machine's Debian packages without its libraries
# or its /usr/include (whose C library headers would shadow the target's): nlohmann json is header-only,
# so a private folder holds a link to its headers alone; GoogleTest is built from Debian's source.
set(QM_HOST_JSON_HEADERS "/usr/include/nlohmann" CACHE PATH "The nlohmann json headers of the build machine")
set(QM_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest's source (Debian package googletest)")

set(qm_cross_include "${CMAKE_BINARY_DIR}/cross-include")
file(MAKE_DIRECTORY "${qm_cross_include}")
file(CREATE_LINK "${QM_HOST_JSON_HEADERS}" "${qm_cross_include}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${qm_cross_include}")

if(QM_BUILD_TESTS)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory("${QM_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main) # GoogleTest 1.12 makes these names itself
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
endif()
