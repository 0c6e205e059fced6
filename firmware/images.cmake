# The cross build of the firmware images, included by CMakeLists.txt when this folder is the
# project: start-up code, linker script, one image per board, and a target that flashes one.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
option(KVO_WERROR "Treat compiler warnings as errors" OFF)
# Off in the images that are flashed to stay, whose every start clears DBG_SLEEP, DBG_STOP and
# DBG_STANDBY: with DBG_SLEEP an F4 may fetch a wrong instruction on waking from a wfi
# (firmware/README.md), and a debugger that needs it sets it itself.
option(KVO_FW_DEBUG_SLEEP "Images for debugging: keep the debug port clocked in sleep (DBGMCU_CR DBG_SLEEP)" OFF)

set(KVO_BOARD_DIR "" CACHE PATH "The board's folder: its rules and the firmware's pass (library kvo_board)")
set(KVO_PROTOCOL_DIR "" CACHE PATH "The protocol's folder (interface library kvo_protocol)")
foreach(dir KVO_BOARD_DIR KVO_PROTOCOL_DIR)
  if(NOT IS_DIRECTORY "${${dir}}")
    message(FATAL_ERROR "${dir} must name a folder, not '${${dir}}': "
                        "-DKVO_BOARD_DIR=<tree>/board -DKVO_PROTOCOL_DIR=<tree>/protocol")
  endif()
endforeach()

set(linker_script ${CMAKE_CURRENT_SOURCE_DIR}/stm32f4.ld)
set(cpu_flags -mcpu=cortex-m4 -mthumb -mfloat-abi=soft)
# For all code of this build, the board's library included. No library under the firmware: no
# heap, no exceptions, no RTTI, no guards for local statics, and no calls to memcpy or memset made
# up by the optimiser. scripts/ci-static analyses the firmware with these flags too.
add_compile_options(${cpu_flags} -Os -g -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
                    -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections -Wall -Wextra -Wpedantic)
if(KVO_WERROR)
  add_compile_options(-Werror)
endif()

add_subdirectory(${KVO_PROTOCOL_DIR} protocol)
add_subdirectory(${KVO_BOARD_DIR} board)

function(kvo_firmware_executable name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES SUFFIX .elf LINK_DEPENDS ${linker_script})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_options(${name} PRIVATE ${cpu_flags} -nostdlib -T ${linker_script} -Wl,--gc-sections
                      -Wl,-Map=${name}.map)
endfunction()

# One image per board. Its clocks are no build settings: they come from the clock code the image
# runs, worked out and checked in clock_plan.h, where `board` (QEMU or NUCLEO_F401RE) picks them.
function(kvo_board_image name board)
  kvo_firmware_executable(${name} startup.cpp fault.cpp firmware_main.cpp)
  target_link_libraries(${name} PRIVATE kvo_board kvo_protocol gcc)
  target_compile_definitions(${name} PRIVATE KVO_FW_IMAGE_${board} $<$<BOOL:${KVO_FW_DEBUG_SLEEP}>:KVO_FW_DEBUG_SLEEP>)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${name}.bin
    COMMENT "Raw image ${name}.bin, to be flashed at 0x08000000")
endfunction()

# QEMU's netduinoplus2 (an STM32F405): its model's fixed 168 MHz, which only QEMU has.
kvo_board_image(kvo_board_qemu QEMU)
kvo_board_image(kvo_board_nucleo_f401re NUCLEO_F401RE)

# For the tests: the start-up code, the fault handler and the linker script alone, reporting on
# themselves under QEMU. The board's library only for the headers of its clock plan.
kvo_firmware_executable(kvo_startup_probe startup.cpp fault.cpp tests/startup_probe.cpp)
target_link_libraries(kvo_startup_probe PRIVATE kvo_board kvo_protocol gcc)
target_compile_definitions(kvo_startup_probe PRIVATE KVO_FW_IMAGE_QEMU)  # its fault path's clock

# `flash` writes the Nucleo image over the board's ST-LINK, as the st-flash line of firmware/README.md does.
# Looked for when the build is configured: after installing stlink-tools, configure again. Under
# reset: the firmware sleeps between passes with its debug port unclocked, so a running board may
# not let the ST-LINK attach.
find_program(KVO_ST_FLASH st-flash)
set(KVO_ST_FLASH_OPTIONS "--connect-under-reset --reset" CACHE STRING
    "st-flash options of the flash target: attach under reset, reset once written")
separate_arguments(st_flash_options UNIX_COMMAND "${KVO_ST_FLASH_OPTIONS}")
if(KVO_ST_FLASH)
  add_custom_target(flash
    COMMAND ${KVO_ST_FLASH} ${st_flash_options} write kvo_board_nucleo_f401re.bin 0x08000000
    DEPENDS kvo_board_nucleo_f401re
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    USES_TERMINAL VERBATIM)
else()
  add_custom_target(flash
    COMMAND ${CMAKE_COMMAND} -E echo
            "flash: st-flash not found (sudo apt-get install stlink-tools, then configure this build again)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
