# The embedded resources. The code names them by fixed symbols (BinaryData::temp_binary_data_N);
# the files keep meaningful names here and are copied to their symbol names before juce_add_binary_data,
# which derives each symbol from its file name.
set(QM_RESOURCE_TABLE
    temp_binary_data_0  images/meter_left.png
    temp_binary_data_1  images/switch_link.png
    temp_binary_data_2  images/meter_right.png
    temp_binary_data_3  images/key_p1.png
    temp_binary_data_4  fonts/preset_menu_font.ttf
    temp_binary_data_5  images/knob_low_pass.png
    temp_binary_data_6  images/key_p2.png
    temp_binary_data_7  images/key_t.png
    temp_binary_data_8  images/knob_high_pass.png
    temp_binary_data_9  images/background.png
    temp_binary_data_10 images/knob_drive.png
    temp_binary_data_11 images/button_delete.png
    temp_binary_data_12 images/knob_input_adj.png
    temp_binary_data_13 images/button_previous.png
    temp_binary_data_15 images/knob_dry_mix.png
    temp_binary_data_16 images/knob_output_adj.png
    temp_binary_data_17 images/knob_output.png
    temp_binary_data_18 images/button_next.png
    temp_binary_data_19 images/button_save.png
    temp_binary_data_20 images/switch_overdrive.png
    temp_binary_data_21 models/t.json
    temp_binary_data_23 models/p1.json
    temp_binary_data_24 models/p2.json
    temp_binary_data_25 models/t_overdrive.json
    temp_binary_data_26 models/p1_overdrive.json
    temp_binary_data_27 models/p2_overdrive.json
)

set(qm_staged_dir "${CMAKE_CURRENT_BINARY_DIR}/binary_data")
set(qm_staged_files "")
list(LENGTH QM_RESOURCE_TABLE qm_table_length)
math(EXPR qm_last "${qm_table_length} - 1")
foreach(i RANGE 0 ${qm_last} 2)
    math(EXPR j "${i} + 1")
    list(GET QM_RESOURCE_TABLE ${i} qm_symbol)
    list(GET QM_RESOURCE_TABLE ${j} qm_file)
    set(qm_source "${CMAKE_CURRENT_SOURCE_DIR}/Resources/${qm_file}")
    if(NOT EXISTS "${qm_source}")
        message(FATAL_ERROR "Missing resource: Resources/${qm_file}")
    endif()
    set(qm_staged "${qm_staged_dir}/${qm_symbol}")
    add_custom_command(OUTPUT "${qm_staged}"
        COMMAND ${CMAKE_COMMAND} -E copy "${qm_source}" "${qm_staged}"
        DEPENDS "${qm_source}"
        COMMENT "Staging ${qm_file} as ${qm_symbol}"
        VERBATIM)
    list(APPEND qm_staged_files "${qm_staged}")
endforeach()

add_custom_target(QuillMereStagedResources DEPENDS ${qm_staged_files})
juce_add_binary_data(QuillMereBinaryData HEADER_NAME BinaryData.h NAMESPACE BinaryData SOURCES ${qm_staged_files})
add_dependencies(QuillMereBinaryData QuillMereStagedResources)
set_target_properties(QuillMereBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)
