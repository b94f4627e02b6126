krv_fuzz(fuzz_letag ${CMAKE_CURRENT_LIST_DIR}/fuzz_letag.cpp krv_protocolo)
