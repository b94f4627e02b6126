krv_fuzz(fuzz_resposta ${CMAKE_CURRENT_LIST_DIR}/fuzz_resposta.cpp krv_protocolo)
