# Writes DIR/Velmora.mdb from the schema when the file is not there yet.
if(NOT EXISTS "${DIR}/Velmora.mdb")
    execute_process(COMMAND "${NEWDB}" "${DIR}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "velmora-newdb failed")
    endif()
endif()
