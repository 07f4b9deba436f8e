#include "Framework.h"

#include <gtest/gtest.h>

// Error texts live in the message ring, which the framework start-up creates.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!marlconv::StartFramework(argc > 0 ? argv[0] : "")) {
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    marlconv::StopFramework();
    return result;
}
