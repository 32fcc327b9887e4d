# The plug-in: one shared-code target (QuillMere) compiled once and linked by every format wrapper,
# the tests and the benchmarks.
set(QM_FORMATS VST3 LV2 Standalone)
if(APPLE)
    list(APPEND QM_FORMATS AU)
endif()

# The LV2 manifest step loads the plug-in at build time, and constructing the processor creates the
# preset folder in the documents folder: run it with HOME inside the build tree so a build leaves the
# builder's folders untouched. Defining juce_lv2_helper before JUCE does makes JUCE use this launcher.
set(qm_helper_home "${CMAKE_CURRENT_BINARY_DIR}/lv2-helper-home")
get_target_property(qm_client_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
add_executable(qm_lv2_turtle_dump
    "${qm_client_path}/juce_audio_plugin_client/LV2/juce_LV2TurtleDumpProgram.cpp")
target_link_libraries(qm_lv2_turtle_dump PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
add_executable(juce_lv2_helper "${CMAKE_CURRENT_SOURCE_DIR}/tools/lv2_helper/IsolatedHomeLauncher.cpp")
target_compile_definitions(juce_lv2_helper PRIVATE
    QM_REAL_HELPER="$<TARGET_FILE:qm_lv2_turtle_dump>"
    QM_ISOLATED_HOME="${qm_helper_home}")
add_dependencies(juce_lv2_helper qm_lv2_turtle_dump)

set(QM_LV2_URI "https://halvorsand.example/plugins/quillmere")

juce_add_plugin(QuillMere
    PRODUCT_NAME "QuillMere"
    COMPANY_NAME "Halvorsand"
    # The mailto: form is what both LV2 (an IRI, resolved against the bundle otherwise) and VST3 expect.
    COMPANY_WEBSITE "https://halvorsand.example.com"
    COMPANY_EMAIL "mailto:support@halvorsand.example.com"
    BUNDLE_ID "com.halvorsand.quillmere"
    PLUGIN_MANUFACTURER_CODE Hlvr
    PLUGIN_CODE Qmre
    FORMATS ${QM_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    AU_MAIN_TYPE kAudioUnitType_Effect
    AU_EXPORT_PREFIX QuillMereAU
    VST3_CATEGORIES Fx Distortion
    LV2URI "${QM_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE)

juce_generate_juce_header(QuillMere)

# Everything under Source/ except the model library (cmake/Model.cmake) belongs to the plug-in.
file(GLOB qm_plugin_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Source/*.cpp")
list(REMOVE_ITEM qm_plugin_sources ${QM_MODEL_SOURCES})
target_sources(QuillMere PRIVATE ${qm_plugin_sources})
target_include_directories(QuillMere PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/Source")

target_compile_definitions(QuillMere
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_LAME_AUDIO_FORMAT=0
        JUCE_USE_WINDOWS_MEDIA_FORMAT=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        # Debian's patch drops the LV2URI argument; without this the bundle's URI comes out relative.
        JucePlugin_LV2URI="${QM_LV2_URI}")

target_link_libraries(QuillMere
    PRIVATE
        QuillMereBinaryData
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_plugin_client
        juce::juce_dsp
    PUBLIC
        quillmere_model)

# JUCE's own headers trip GCC 12's dangling-pointer analysis; our code keeps the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(QuillMere PRIVATE -Wno-dangling-pointer)
endif()

