// Shared main of the test programs: GoogleTest's options, then
// "--fixtures DIR", the folder of the fixture files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

void set_fixture_dir(const std::string &dir);

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; i++)
        if (std::strcmp(argv[i], "--fixtures") == 0)
            set_fixture_dir(argv[i + 1]);
    return RUN_ALL_TESTS();
}
