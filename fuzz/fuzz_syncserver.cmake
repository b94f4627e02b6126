krv_fuzz(fuzz_syncserver ${CMAKE_CURRENT_LIST_DIR}/fuzz_syncserver.cpp krv_syncserver_lib)
