# The editor in a real window: the Standalone on its own virtual X server, clicked with a real X
# pointer. Screenshots land in the build tree as artefacts of the run.
if(TARGET QuillMere_Standalone)
    add_test(NAME editor_real_window
        COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/real_window.sh" $<TARGET_FILE:QuillMere_Standalone>
                "${CMAKE_BINARY_DIR}/artefacts/editor-window" "${PROJECT_SOURCE_DIR}/Resources")
    set_tests_properties(editor_real_window PROPERTIES LABELS hosts TIMEOUT 300)
endif()
