/*
 * Raises glibc malloc's mmap threshold to 1 MB and trim threshold to 4 MB.
 */
#include "heap_habits.h"

#include <malloc.h>

void KeepFreedHeapForReuse()
{
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
}
