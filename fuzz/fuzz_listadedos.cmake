krv_fuzz(fuzz_listadedos ${CMAKE_CURRENT_LIST_DIR}/fuzz_listadedos.cpp krv_cadastro)
