# quillan_assemble_launcher(<target> OUTPUT <file> IMAGE <file> PROGRAM <file>
#                           INSTALLER <file> [NOTE <text>] [DEPENDS <targets/files>...])
# Builds <file> from a launcher image, a program and an installer at the fixed
# offsets. The build fails when the image passes 0x100000 bytes or the program
# 0x200000 bytes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Cached, so that callers in other directories see them.
set(QUILLAN_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")
set(QUILLAN_LAUNCHER_ASSEMBLER ${CMAKE_CURRENT_LIST_DIR}/assemble_launcher.py CACHE INTERNAL "")

function(quillan_assemble_launcher target)
  cmake_parse_arguments(arg "" "OUTPUT;IMAGE;PROGRAM;INSTALLER;NOTE" "DEPENDS" ${ARGN})
  get_filename_component(name ${arg_OUTPUT} NAME)
  add_custom_command(OUTPUT ${arg_OUTPUT}
    COMMAND ${QUILLAN_PYTHON} ${QUILLAN_LAUNCHER_ASSEMBLER}
            ${arg_IMAGE} ${arg_PROGRAM} ${arg_INSTALLER} ${arg_OUTPUT}
            --installer-note "${arg_NOTE}"
    DEPENDS ${QUILLAN_LAUNCHER_ASSEMBLER} ${arg_DEPENDS}
    COMMENT "Assembling ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${arg_OUTPUT})
endfunction()
