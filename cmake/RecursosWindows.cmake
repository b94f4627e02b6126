# The resources of the Windows programs: the application's icon (drawn from its artwork into a .ico of several
# sizes), the version information and a manifest (per-monitor DPI awareness v2, Common Controls 6, Windows 10 and 11,
# asInvoker), from windows/recursos/. Included by Implantacao.cmake on Windows:
#   krv_recursos_windows(<target> "<description>")
set(KRV_PRODUTO "Biometria" CACHE STRING "Product name in the Windows programs' version information")
set(KRV_EMPRESA "KRV" CACHE STRING "Company name in the Windows programs' version information")
set(KRV_DIREITOS "" CACHE STRING "Copyright text in the Windows programs' version information")

set(krv_recursos_fonte ${PROJECT_SOURCE_DIR}/windows/recursos)
set(krv_recursos_saida ${CMAKE_BINARY_DIR}/recursos)
set(krv_icone_svg ${PROJECT_SOURCE_DIR}/ui/artwork/pessoas.svg)
file(MAKE_DIRECTORY ${krv_recursos_saida})

# The icon is drawn when the build is configured (again whenever the artwork or the packer changes), with
# rsvg-convert (Debian's librsvg2-bin) and python3; without them the programs get no icon.
set(KRV_ICONE_WINDOWS "")
find_program(KRV_RSVG_CONVERT rsvg-convert)
find_program(KRV_PYTHON3 NAMES python3 python)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${krv_icone_svg}
                                                               ${PROJECT_SOURCE_DIR}/cmake/Icone.py)
if(KRV_RSVG_CONVERT AND KRV_PYTHON3)
    set(krv_pngs)
    foreach(lado 16 20 24 32 40 48 64 256)
        set(png ${krv_recursos_saida}/icone-${lado}.png)
        execute_process(COMMAND ${KRV_RSVG_CONVERT} -w ${lado} -h ${lado} -o ${png} ${krv_icone_svg}
                        COMMAND_ERROR_IS_FATAL ANY)
        list(APPEND krv_pngs ${png})
    endforeach()
    set(KRV_ICONE_WINDOWS ${krv_recursos_saida}/${KRV_PRODUTO}.ico)
    execute_process(COMMAND ${KRV_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/Icone.py ${KRV_ICONE_WINDOWS} ${krv_pngs}
                    COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE ${krv_pngs})
else()
    message(WARNING "rsvg-convert or python3 not found: the Windows programs get no icon")
endif()

function(krv_recursos_windows alvo descricao)
    set(krv_nome ${alvo})
    set(krv_descricao "${descricao}")
    string(REPLACE "&" "&amp;" krv_descricao_xml "${descricao}")
    string(REPLACE "<" "&lt;" krv_descricao_xml "${krv_descricao_xml}")
    set(krv_manifesto_nome "${KRV_EMPRESA}.${KRV_PRODUTO}.${alvo}")
    string(REGEX REPLACE "[^A-Za-z0-9.]" "" krv_manifesto_nome "${krv_manifesto_nome}")
    foreach(parte MAJOR MINOR PATCH TWEAK)
        if("${PROJECT_VERSION_${parte}}" STREQUAL "")
            set(v_${parte} 0)
        else()
            set(v_${parte} ${PROJECT_VERSION_${parte}})
        endif()
    endforeach()
    set(krv_versao_4 "${v_MAJOR}.${v_MINOR}.${v_PATCH}.${v_TWEAK}")
    set(krv_versao_virgulas "${v_MAJOR},${v_MINOR},${v_PATCH},${v_TWEAK}")

    set(krv_manifesto ${krv_recursos_saida}/${alvo}.manifest)
    configure_file(${krv_recursos_fonte}/programa.manifest.in ${krv_manifesto} @ONLY)
    file(MD5 ${krv_manifesto} krv_manifesto_md5)
    if(KRV_ICONE_WINDOWS)
        # IDI_ICON1: the name under which Qt takes the program's icon for its windows.
        set(krv_linha_icone "IDI_ICON1 ICON \"${KRV_ICONE_WINDOWS}\"")
        file(MD5 ${KRV_ICONE_WINDOWS} krv_icone_md5)
    else()
        set(krv_linha_icone "")
        set(krv_icone_md5 "-")
    endif()
    configure_file(${krv_recursos_fonte}/programa.rc.in ${krv_recursos_saida}/${alvo}.rc @ONLY)
    target_sources(${alvo} PRIVATE ${krv_recursos_saida}/${alvo}.rc)
    if(MSVC)
        # The manifest is ours: the linker's own would be a second resource of the same type and id.
        target_link_options(${alvo} PRIVATE /MANIFEST:NO)
    endif()
endfunction()
