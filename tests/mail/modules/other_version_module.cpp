#include "other_version_module.h"
