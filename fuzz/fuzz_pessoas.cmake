krv_fuzz(fuzz_pessoas ${CMAKE_CURRENT_LIST_DIR}/fuzz_pessoas.cpp krv_cliente)
target_include_directories(fuzz_pessoas PRIVATE ${PROJECT_SOURCE_DIR}/tests/pessoas)
