#include "host/HostCommand.h"

int main(int argc, char** argv)
{
    return ovelle::RunHostCommand(argc, argv);
}
