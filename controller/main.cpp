#include "controller_main.h"

int main(int argc, char* argv[])
{
    return controller_main(argc, argv);
}
