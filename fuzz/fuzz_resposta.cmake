find_package(LibXml2 REQUIRED)
krv_fuzz(fuzz_resposta ${CMAKE_CURRENT_LIST_DIR}/fuzz_resposta.cpp krv_protocolo LibXml2::LibXml2)
target_include_directories(fuzz_resposta PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
