# The 64-bit Windows build gets its 32-bit side: windows/leitor32 built with the i686 compiler into leitor32/, then
# leitor32.exe beside the programs (the client starts it from its own folder) and the 32-bit stand-ins in bin/x86/
# for the tests. leitor32.exe is installed with the client.
include(ExternalProject)
set(krv_leitor32 ${CMAKE_BINARY_DIR}/leitor32)
ExternalProject_Add(krv_leitor32
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/windows/leitor32
    BINARY_DIR ${krv_leitor32}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release
               # -O2 for the reason given in scripts/windows-cliente.
               "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DKRV_WERROR=${KRV_WERROR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ${CMAKE_COMMAND} -E copy ${krv_leitor32}/bin/leitor32.exe ${CMAKE_BINARY_DIR}/bin/
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/x86
    COMMAND ${CMAKE_COMMAND} -E copy ${krv_leitor32}/bin/UFScanner.dll ${krv_leitor32}/bin/UFMatcher.dll
            ${CMAKE_BINARY_DIR}/bin/x86/
    BUILD_BYPRODUCTS ${krv_leitor32}/bin/leitor32.exe)
install(PROGRAMS ${CMAKE_BINARY_DIR}/bin/leitor32.exe DESTINATION .)
