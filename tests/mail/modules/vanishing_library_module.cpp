/*
 * Constructing the module calls into the separate library and stores its answer as a property, so
 * the module needs that library.
 */
#include "vanishing_library_module.h"

#include "vanishing_library.h"

VanishingLibraryModule::VanishingLibraryModule()
{
    setProperty("answer", VanishingAnswer());
}
