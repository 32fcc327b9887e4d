# The embedded resources. The code names them by fixed symbols (BinaryData::temp_binary_data_N);
# the files keep meaningful names here and are copied to their symbol names in the build tree, because
# juce_add_binary_data derives each symbol from its file name.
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
set(qm_alias_dir "${CMAKE_CURRENT_BINARY_DIR}/binary_data_symbols")
set(qm_staged_files "")
set(qm_aliases "")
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
    # configure_file copies at configure time (JUCE checks the files then) and makes CMake re-run,
    # and the binary data regenerate, whenever a resource changes.
    get_filename_component(qm_name "${qm_file}" NAME)
    configure_file("${qm_source}" "${qm_staged_dir}/${qm_name}" COPYONLY)
    list(APPEND qm_staged_files "${qm_staged_dir}/${qm_name}")
    string(MAKE_C_IDENTIFIER "${qm_name}" qm_identifier)
    string(APPEND qm_aliases "inline const char* const& ${qm_symbol} = ${qm_identifier};\n")
    string(APPEND qm_aliases "inline const int& ${qm_symbol}Size = ${qm_identifier}Size;\n")
endforeach()

# JUCE's generator keeps its own file-local arrays named temp_binary_data_N, so the fixed symbols are
# provided as aliases in the BinaryData.h the code includes, on top of JUCE's generated header.
juce_add_binary_data(QuillMereBinaryData HEADER_NAME JuceBinaryData.h NAMESPACE BinaryData SOURCES ${qm_staged_files})
string(REPLACE "\\n" "\n" qm_aliases "${qm_aliases}")
file(CONFIGURE OUTPUT "${qm_alias_dir}/BinaryData.h" CONTENT "#pragma once

#include \"JuceBinaryData.h\"

namespace BinaryData
{
${qm_aliases}} // namespace BinaryData
")
target_include_directories(QuillMereBinaryData INTERFACE "${qm_alias_dir}")
target_compile_definitions(QuillMereBinaryData INTERFACE JUCE_TARGET_HAS_BINARY_DATA=1)
set_target_properties(QuillMereBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)
