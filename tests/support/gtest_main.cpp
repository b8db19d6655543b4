// Test main for programs without Qt.
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return testsupport::RunTests();
}
