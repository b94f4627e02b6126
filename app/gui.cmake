# The client's executable: main.cpp alone over the GUI library. Included from the top level when the windows are
# built.
qt_add_executable(Biometria app/main.cpp)
target_link_libraries(Biometria PRIVATE krv_gui)
set_target_properties(Biometria PROPERTIES WIN32_EXECUTABLE ON)

# Renders the windows into docs/ on the offscreen platform.
add_subdirectory(docs/capturas)
