#pragma once

// How the program's heap keeps memory it frees, one setting for every path.
// Packing a mail package gives every entry a deflater of its own, some 400 KB
// at level 9; with the allocator's defaults each one is mapped fresh (or the
// heap trimmed back) and zeroed page by page, six times the time of the
// deflating for a package of 1 000 small messages. The heap keeps a few MB of
// freed memory for the next one instead, and only blocks of a megabyte or
// more are mapped apart. Such a block is mapped and unmapped again every
// time: a buffer is made for what it holds (a read asks no more than is left
// of the file), never for the most a step may take. Measured on packing, the
// local SMTP and POP3 paths and the idle station alike (bench/). Called once,
// at the start of main().
void KeepFreedHeapForReuse();
