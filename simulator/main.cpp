#include "simulator_main.h"

int main(int argc, char* argv[])
{
    return simulator_main(argc, argv);
}
