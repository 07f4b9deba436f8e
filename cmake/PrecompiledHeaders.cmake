# The headers nearly every source reads, parsed once per target instead of once per source:
# Qt's and GoogleTest's headers are most of a source's compile time.
option(KESTREL_PRECOMPILED_HEADERS "Precompile the common Qt and GoogleTest headers" ON)

set(KESTREL_PCH_STD <functional> <memory> <optional> <string> <vector>)
set(KESTREL_PCH_QT <QByteArray> <QDir> <QFile> <QFileInfo> <QString> <QStringList>)

# kestrel_precompile_headers(<std|qt|std-gtest|qt-gtest> target...): targets that do not exist
# in this build (tests or benchmarks left out) are passed over.
function(kestrel_precompile_headers kind)
    if(NOT KESTREL_PRECOMPILED_HEADERS)
        return()
    endif()
    set(headers ${KESTREL_PCH_STD})
    if(kind MATCHES "^qt")
        list(APPEND headers ${KESTREL_PCH_QT})
    endif()
    if(kind MATCHES "gtest$")
        list(APPEND headers <gtest/gtest.h>)
    endif()
    set(items)
    foreach(header IN LISTS headers)
        list(APPEND items "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            target_precompile_headers(${target} PRIVATE ${items})
        endif()
    endforeach()
endfunction()
