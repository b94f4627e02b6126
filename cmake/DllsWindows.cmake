# Copies into a folder of Windows programs every DLL they load that is not Windows' own, and the Qt plugins the
# client uses, so that the folder runs on a machine with nothing installed (the work windeployqt does, which Debian's
# Qt does not ship). Run as a script:
#   cmake -DDESTINO=<folder> -DPASTAS="<folder>|..." -DPLUGINS_QT=<Qt's plugins folder> -DOBJDUMP=<objdump> \
#         [-DSTRIP=<strip>] -P DllsWindows.cmake
# Every .exe and .dll in DESTINO is read; their imports are looked up in PASTAS, in order, and followed in turn.
# With STRIP (the installed folder) the copies lose their symbols and debug information (libstdc++-6.dll alone
# carries 19 MB of it).
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" PASTAS "${PASTAS}")

# The plugins Qt loads at run time: nothing imports them, so they are named here (PLUGINS_EXTRA adds the tests'
# offscreen platform).
set(plugins platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qsvg.dll imageformats/qico.dll
            iconengines/qsvgicon.dll ${PLUGINS_EXTRA})

set(fila)
set(copiados)
foreach(plugin ${plugins})
    if(EXISTS "${PLUGINS_QT}/${plugin}")
        get_filename_component(sub "${plugin}" DIRECTORY)
        file(COPY "${PLUGINS_QT}/${plugin}" DESTINATION "${DESTINO}/${sub}")
        list(APPEND fila "${DESTINO}/${plugin}")
        list(APPEND copiados "${DESTINO}/${plugin}")
    else()
        message(FATAL_ERROR "Qt plugin not found: ${PLUGINS_QT}/${plugin}")
    endif()
endforeach()
file(GLOB nossos "${DESTINO}/*.exe" "${DESTINO}/*.dll")
list(APPEND fila ${nossos})

set(vistos)
while(fila)
    list(POP_FRONT fila arquivo)
    # LC_ALL=C: a translated objdump would not say "DLL Name".
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C "${OBJDUMP}" -p "${arquivo}" OUTPUT_VARIABLE saida
                    RESULT_VARIABLE r)
    if(NOT r EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -p ${arquivo} failed")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" importados "${saida}")
    foreach(linha ${importados})
        string(REGEX REPLACE "^DLL Name: " "" nome "${linha}")
        string(STRIP "${nome}" nome)
        string(TOLOWER "${nome}" chave)
        if(chave IN_LIST vistos)
            continue()
        endif()
        list(APPEND vistos "${chave}")
        # Windows' own DLLs are in no folder of ours: they are left alone.
        foreach(pasta ${PASTAS})
            if(EXISTS "${pasta}/${nome}")
                file(COPY "${pasta}/${nome}" DESTINATION "${DESTINO}")
                list(APPEND fila "${DESTINO}/${nome}")
                list(APPEND copiados "${DESTINO}/${nome}")
                break()
            endif()
        endforeach()
    endforeach()
endwhile()

if(STRIP)
    foreach(arquivo ${copiados})
        # As cmake --install --strip treats the programs: a PE file needs no symbol table to load or export.
        execute_process(COMMAND "${STRIP}" --strip-all "${arquivo}" RESULT_VARIABLE r)
        if(NOT r EQUAL 0)
            message(FATAL_ERROR "${STRIP} --strip-all ${arquivo} failed")
        endif()
    endforeach()
endif()
