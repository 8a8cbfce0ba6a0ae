#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv)
{
    // The program's text is in the locale's code set; tests run in a UTF-8 locale whatever the caller has.
    if (!std::setlocale(LC_ALL, "") || !std::getenv("LANG"))
        std::setlocale(LC_ALL, "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
