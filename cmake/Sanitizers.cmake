# One switch for sanitizer builds: applies to every target of the project, JUCE's code included,
# so that no object escapes instrumentation.
if(QM_SANITIZE)
    string(REPLACE ";" "," qm_sanitizers "${QM_SANITIZE}")
    add_compile_options(-fsanitize=${qm_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${qm_sanitizers})
    message(STATUS "Sanitizers: ${qm_sanitizers}")
endif()
