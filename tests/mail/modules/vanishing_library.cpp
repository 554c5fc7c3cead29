/*
 * Defines the one function that the module's constructor calls from this separate library.
 */
#include "vanishing_library.h"

int VanishingAnswer()
{
    return 42;
}
