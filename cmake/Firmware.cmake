# The CPC firmware images are obtained at build time from a registry package and
# verified by SHA-256; they are never part of the source tree. The verified files land
# in ${VELMORA_FIRMWARE_DIR}/ROM, which is laid out like the data folder's ROM
# directory, so tools and tests can use it as a data folder.
set(VELMORA_FIRMWARE_DIR "${CMAKE_BINARY_DIR}/firmware" CACHE PATH "Folder whose ROM/ holds the firmware images")
# Shared by every build folder of the checkout, so a second build downloads nothing.
set(VELMORA_FIRMWARE_CACHE "${CMAKE_SOURCE_DIR}/.cache/firmware")

add_executable(wasm-rom-extract ${CMAKE_SOURCE_DIR}/tools/firmware/wasm_rom_extract.cpp)

set(VELMORA_FIRMWARE_STAMP "${VELMORA_FIRMWARE_DIR}/firmware.status")
if(VELMORA_FETCH_FIRMWARE)
  add_custom_command(
    OUTPUT ${VELMORA_FIRMWARE_STAMP}
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/firmware/fetch-firmware.sh
            $<TARGET_FILE:wasm-rom-extract> ${VELMORA_FIRMWARE_DIR} ${VELMORA_FIRMWARE_CACHE}
    DEPENDS wasm-rom-extract ${CMAKE_SOURCE_DIR}/tools/firmware/fetch-firmware.sh
    COMMENT "Obtaining the CPC firmware images"
    VERBATIM)
  add_custom_target(firmware ALL DEPENDS ${VELMORA_FIRMWARE_STAMP})
else()
  add_custom_target(firmware)
endif()
