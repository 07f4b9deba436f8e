# The text, path, INI and code-page utilities.
add_executable(kestrel_utils_test
    AnsiCodePageTest.cpp
    PathsTest.cpp
    PrivateProfileTest.cpp
    QStringPrinting.h
    TextUtilTest.cpp
)
target_link_libraries(kestrel_utils_test PRIVATE kestrel_core common GTest::gtest_main)
gtest_discover_tests(kestrel_utils_test PROPERTIES LABELS unit)
