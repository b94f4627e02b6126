# krv_confere_pastas(FOLDER...): every folder beside the calling CMakeLists.txt that holds a CMakeLists.txt of its
# own is one of the folders named, so that a folder left out of the list stops the configuration instead of going
# unbuilt.
function(krv_confere_pastas)
    file(GLOB arquivos RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    set(faltam)
    foreach(arquivo ${arquivos})
        get_filename_component(pasta ${arquivo} DIRECTORY)
        if(NOT pasta IN_LIST ARGN)
            list(APPEND faltam ${pasta})
        endif()
    endforeach()
    if(faltam)
        message(FATAL_ERROR "Folders not in the list of ${CMAKE_CURRENT_LIST_FILE}: ${faltam}")
    endif()
endfunction()
