/*
 * Turns an errno value into its symbolic name, never null.
 */
#include "error_name.h"

#include <cstring>

const char* error_name(int error)
{
    const char* const name = strerrorname_np(error);
    return name != nullptr ? name : "error";
}
