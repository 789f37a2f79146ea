# Runs the resource-collection script against an empty firmware folder and checks
# that the collection is valid and lists no image.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/firmware/ROM ${WORK}/icons)
file(WRITE ${WORK}/firmware/ROM/BIOS_6128.bin "x")
execute_process(COMMAND ${CMAKE_COMMAND} -DOUT=${WORK}/velmora.qrc -DFIRMWARE_DIR=${WORK}/firmware
                        -DICON_DIR=${WORK}/icons -DSOUND_DIR=${WORK}/none -P ${QRC_SCRIPT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the script failed: ${rc}")
endif()
file(READ ${WORK}/velmora.qrc qrc)
if(NOT qrc MATCHES "BIOS_6128.bin" OR qrc MATCHES "BASIC_6128.bin" OR qrc MATCHES "wav")
  message(FATAL_ERROR "unexpected collection:\n${qrc}")
endif()
if(NOT out MATCHES "not carried: BIOS_464.bin, BASIC_464.bin, BIOS_664.bin, BASIC_664.bin, BASIC_6128.bin, AMSDOS_6128.bin")
  message(FATAL_ERROR "missing images not named:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
