# Cross-compiles for Windows with the mingw-w64 compilers of a Debian host (x86_64 unless KRV_MINGW_TRIPLE is set
# first, as mingw-w64-i686.cmake does). Programs and libraries are linked statically against the compiler's own
# runtime so that they run on Windows, or under Wine, with no DLL beside them but ours (mingw-w64-dll.cmake sets
# KRV_MINGW_RUNTIME_DLL for the Qt client, whose DLLs share the runtime's).
if(NOT KRV_MINGW_TRIPLE)
    set(KRV_MINGW_TRIPLE x86_64-w64-mingw32)
endif()

set(CMAKE_SYSTEM_NAME Windows)
if(KRV_MINGW_TRIPLE MATCHES "^i686")
    set(CMAKE_SYSTEM_PROCESSOR x86)
else()
    set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

# The posix thread model gives the full <thread> and <mutex>; Debian installs it beside the win32 one.
find_program(CMAKE_C_COMPILER NAMES ${KRV_MINGW_TRIPLE}-gcc-posix ${KRV_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KRV_MINGW_TRIPLE}-g++-posix ${KRV_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KRV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KRV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT KRV_MINGW_RUNTIME_DLL)
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
    set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
endif()

# Lets CTest run the Windows programs under Wine.
find_program(KRV_WINE NAMES wine)
if(KRV_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KRV_WINE})
endif()
