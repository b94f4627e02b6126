# 32-bit Windows, where __stdcall really changes the call: the scanner binding is built here to check that its
# entry points are found by their undecorated names, as the vendor's libraries export them.
set(KRV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
