# The release folder (cmake --install): the client alone in one folder, where it also keeps SISTEMA.INI, log.txt and
# bkpdig and finds the scanner's libraries. On Windows the folder gets everything the client needs on a machine
# without a development environment: the DLLs of the vcpkg packages (X_VCPKG_APPLOCAL_DEPS_INSTALL, set by the
# presets) and the Qt runtime with its plugins (windeployqt).
install(TARGETS Biometria RUNTIME DESTINATION .)
if(WIN32)
    # Icon, version information and manifest of the programs the installation holds.
    include(${CMAKE_CURRENT_LIST_DIR}/RecursosWindows.cmake)
    krv_recursos_windows(Biometria "Cadastro de digitais para o ponto eletrônico")
    krv_recursos_windows(enviacomando "Envia um comando ao serviço de sincronismo")
    krv_recursos_windows(pendencias "Lista e reenvia os cadastros pendentes")
    # The program's folder is Qt's prefix: plugins and translations beside the program.
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/qt.conf" "[Paths]\nPrefix = .\n")
endif()

# Cross-built with mingw-w64 (scripts/windows-cliente): Debian's Qt has no windeployqt, so DllsWindows.cmake does its
# work, both in the build folder (for the tests under Wine) and in the installed one.
if(WIN32 AND CMAKE_CROSSCOMPILING AND MINGW)
    set(krv_pastas_dll "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
    foreach(prefixo ${KRV_TERCEIROS_WINDOWS})
        list(APPEND krv_pastas_dll "${prefixo}/bin")
    endforeach()
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE caminho
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(pasta "${caminho}" DIRECTORY)
        list(APPEND krv_pastas_dll "${pasta}")
    endforeach()
    list(REMOVE_DUPLICATES krv_pastas_dll)
    # "|" between the folders: a ";" would split the argument on its way through a command line.
    string(REPLACE ";" "|" krv_pastas_dll "${krv_pastas_dll}")
    set(krv_plugins_qt "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
    set(krv_junta_dlls ${CMAKE_COMMAND} "-DPASTAS=${krv_pastas_dll}" "-DPLUGINS_QT=${krv_plugins_qt}"
                       "-DOBJDUMP=${CMAKE_OBJDUMP}")
    # Runs after every program of the build folder is linked (krv_gtest and krv_qtest add the tests').
    add_custom_target(krv_dlls_windows ALL
        COMMAND ${krv_junta_dlls} -DDESTINO=${CMAKE_BINARY_DIR}/bin -DPLUGINS_EXTRA=platforms/qoffscreen.dll
                -P ${CMAKE_CURRENT_LIST_DIR}/DllsWindows.cmake VERBATIM)
    add_dependencies(krv_dlls_windows Biometria enviacomando pendencias UFScanner UFMatcher)
    install(TARGETS enviacomando pendencias RUNTIME DESTINATION .)
    # The installer's version (windows/instalador/constroi.sh).
    file(WRITE "${CMAKE_BINARY_DIR}/versao.txt" "${PROJECT_VERSION}")
    set(krv_nsis "!define EMPRESA \"${KRV_EMPRESA}\"\n")
    if(KRV_ICONE_WINDOWS)
        string(APPEND krv_nsis "!define ICONE \"${KRV_ICONE_WINDOWS}\"\n")
    endif()
    file(WRITE "${CMAKE_BINARY_DIR}/instalador.nsh" "${krv_nsis}")
    install(FILES "${QT6_INSTALL_PREFIX}/translations/qtbase_pt_BR.qm" DESTINATION translations)
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/qt.conf" DESTINATION .)
    # The build folder is laid out as the installed one, so the tests under Wine find Qt's Portuguese texts there.
    file(COPY "${CMAKE_CURRENT_BINARY_DIR}/qt.conf" DESTINATION "${CMAKE_BINARY_DIR}/bin")
    file(COPY "${QT6_INSTALL_PREFIX}/translations/qtbase_pt_BR.qm" DESTINATION "${CMAKE_BINARY_DIR}/bin/translations")
    # cmake --install --strip (the installer's folder) strips the DLLs and plugins as well as the programs.
    install(CODE "
        set(krv_strip)
        if(CMAKE_INSTALL_DO_STRIP)
            set(krv_strip \"-DSTRIP=${CMAKE_STRIP}\")
        endif()
        execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DPASTAS=${krv_pastas_dll}\"
                                \"-DPLUGINS_QT=${krv_plugins_qt}\" \"-DOBJDUMP=${CMAKE_OBJDUMP}\" \${krv_strip}
                                \"-DDESTINO=\${CMAKE_INSTALL_PREFIX}\" -P \"${CMAKE_CURRENT_LIST_DIR}/DllsWindows.cmake\"
                        COMMAND_ERROR_IS_FATAL ANY)
    ")
elseif(WIN32)
    if(TARGET Qt6::windeployqt)
        set(krv_windeployqt "$<TARGET_FILE:Qt6::windeployqt>")
    else()
        find_program(krv_windeployqt NAMES windeployqt windeployqt6
                     HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${Qt6_DIR}/../../../tools/Qt6/bin")
    endif()
    if(NOT krv_windeployqt)
        message(WARNING "windeployqt not found: the installed folder will lack the Qt runtime")
        return()
    endif()
    # The Portuguese texts of Qt's own buttons ("Sim", "Não", "Cancelar"): the client loads qtbase_pt_BR.qm from
    # Qt's translations path, which qt.conf points at the folder "translations" beside the program. windeployqt's
    # own copy would merge them into qt_pt_BR.qm under another name, so it copies none.
    set(krv_qm "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_pt_BR.qm")
    if(EXISTS "${krv_qm}")
        install(FILES "${krv_qm}" DESTINATION translations)
    else()
        message(WARNING "${krv_qm} not found (vcpkg port qttranslations): Qt's buttons will show in English")
    endif()
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/qt.conf" DESTINATION .)

    # The compiler's runtime goes beside the program too: the Visual C++ DLLs app-local (no redistributable to run
    # first), the MinGW ones through windeployqt, which takes them from the g++ on the PATH.
    if(MSVC)
        set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
        include(InstallRequiredSystemLibraries)
        set(krv_runtime --no-compiler-runtime)
    else()
        set(krv_runtime --compiler-runtime)
    endif()
    install(CODE "
        execute_process(
            COMMAND \"${krv_windeployqt}\" --no-translations --no-system-d3d-compiler --no-opengl-sw ${krv_runtime}
                    \"\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:Biometria>\"
            COMMAND_ERROR_IS_FATAL ANY)
    ")
endif()
