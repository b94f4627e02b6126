# krv_opcoes: the compiler options every target of ours links (warnings, warnings as errors, sanitizers, fuzzing
# coverage), kept off third-party code built in the same tree. krv_confere_opcoes() fails the configuration when a
# target of ours was left without them, so a new target cannot quietly build without -Werror or the sanitizers.
option(KRV_WERROR "Treat warnings as errors" OFF)
option(KRV_FUZZ "Build the libFuzzer targets (clang)" OFF)
option(KRV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(krv_opcoes INTERFACE)
if(MSVC)
    target_compile_options(krv_opcoes INTERFACE /W4 /utf-8 /permissive- /Zc:__cplusplus $<$<BOOL:${KRV_WERROR}>:/WX>)
    # The C runtime's advice to use its _s variants does not apply to the portable calls of the core (fopen, getenv).
    target_compile_definitions(krv_opcoes INTERFACE _CRT_SECURE_NO_WARNINGS)
else()
    target_compile_options(krv_opcoes INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${KRV_WERROR}>:-Werror>)
endif()
if(KRV_FUZZ)
    # Coverage for the libraries too, not only for the fuzz targets themselves.
    target_compile_options(krv_opcoes INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(KRV_SANITIZE AND MSVC)
    target_compile_options(krv_opcoes INTERFACE /fsanitize=address)
elseif(KRV_SANITIZE)
    target_compile_options(krv_opcoes INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
    target_link_options(krv_opcoes INTERFACE -fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC 12's flow analysis under ASan reports uninitialised members inside libstdc++'s <regex>.
        target_compile_options(krv_opcoes INTERFACE -Wno-maybe-uninitialized)
    endif()
endif()

# krv_confere_opcoes(FOLDER...): every library and executable defined in those folders and below them links
# krv_opcoes. Folders outside this repository (GoogleTest's sources in the Windows cross-check) and the resource
# objects that Qt generates are not ours to check.
get_filename_component(krv_raiz_do_repositorio ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
function(krv_confere_opcoes)
    set(pastas ${ARGN})
    set(faltam)
    while(pastas)
        list(POP_FRONT pastas pasta)
        get_property(subpastas DIRECTORY ${pasta} PROPERTY SUBDIRECTORIES)
        list(APPEND pastas ${subpastas})
        cmake_path(IS_PREFIX krv_raiz_do_repositorio ${pasta} nosso)
        if(NOT nosso)
            continue()
        endif()
        get_property(alvos DIRECTORY ${pasta} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(alvo ${alvos})
            get_target_property(tipo ${alvo} TYPE)
            get_target_property(recurso_qt ${alvo} _qt_resource_name)
            if(tipo MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
               AND NOT recurso_qt)
                get_target_property(ligados ${alvo} LINK_LIBRARIES)
                if(NOT "krv_opcoes" IN_LIST ligados)
                    list(APPEND faltam ${alvo})
                endif()
            endif()
        endforeach()
    endwhile()
    if(faltam)
        message(FATAL_ERROR "Targets without krv_opcoes (target_link_libraries(<target> PRIVATE krv_opcoes)): "
                            "${faltam}")
    endif()
endfunction()
