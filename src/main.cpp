/*
 * Hands the process arguments to ZandrovikMain and returns its result.
 */
#include "src/Zandrovik.h"

int main(int argc, char** argv)
{
    return ZandrovikMain(argc, argv);
}
