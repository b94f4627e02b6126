# Cross-compiles for 64-bit Windows like mingw-w64.cmake, but against the compiler's runtime as DLLs
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll): Qt and the libraries built by
# scripts/terceiros-windows are DLLs, and one runtime must be shared by all of them and the client.
# KRV_TERCEIROS_WINDOWS (a list of install prefixes, also read from the environment) is searched for packages.
set(KRV_MINGW_RUNTIME_DLL ON)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

if(NOT KRV_TERCEIROS_WINDOWS AND DEFINED ENV{KRV_TERCEIROS_WINDOWS})
    set(KRV_TERCEIROS_WINDOWS "$ENV{KRV_TERCEIROS_WINDOWS}")
endif()
# try_compile projects see the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KRV_TERCEIROS_WINDOWS)
list(APPEND CMAKE_FIND_ROOT_PATH ${KRV_TERCEIROS_WINDOWS})
