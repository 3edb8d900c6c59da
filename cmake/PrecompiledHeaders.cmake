# Precompiled headers: the heavy, stable standard, Qt, QCoro and GoogleTest
# headers are compiled once per family and reused by every target of that
# family (most of a file's compile time here is spent reading them). A family
# is a small object library whose flags match its users'; GCC ignores a
# header compiled with other flags (-Winvalid-pch says so) and reads the
# headers as usual, so a mismatch costs time, never correctness.
#
#   core          the libraries without widgets
#   widgets       the user interface libraries
#   tests         test programs of the libraries without widgets
#   widget_tests  view tests
set(tarnel_pch_dir ${CMAKE_CURRENT_LIST_DIR}/pch)

function(tarnel_pch_family name header)
    add_library(tarnel_pch_${name} OBJECT ${tarnel_pch_dir}/Host.cpp)
    if(name MATCHES "tests")
        target_compile_options(tarnel_pch_${name} PRIVATE ${tarnel_test_compile_options})
    endif()
    set_target_properties(tarnel_pch_${name} PROPERTIES AUTOMOC OFF)
    target_link_libraries(tarnel_pch_${name} PRIVATE ${ARGN})
    target_precompile_headers(tarnel_pch_${name} PRIVATE ${tarnel_pch_dir}/${header})
endfunction()

# tarnel_use_pch(<target> <family>)
function(tarnel_use_pch target family)
    if(NOT TARGET tarnel_pch_${family})
        if(family STREQUAL "core")
            tarnel_pch_family(core Core.h Qt6::Core QCoro6::Core)
        elseif(family STREQUAL "widgets")
            tarnel_pch_family(widgets Widgets.h Qt6::Widgets QCoro6::Core)
        elseif(family STREQUAL "tests")
            tarnel_pch_family(tests Tests.h Qt6::Core QCoro6::Core GTest::gtest GTest::gmock)
        elseif(family STREQUAL "widget_tests")
            tarnel_pch_family(widget_tests WidgetTests.h Qt6::Widgets QCoro6::Core GTest::gtest GTest::gmock)
        else()
            message(FATAL_ERROR "No precompiled header family ${family}")
        endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM tarnel_pch_${family})
endfunction()
