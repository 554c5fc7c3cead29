#pragma once

// How the program's heap keeps memory it frees. Packing a mail package gives
// every entry a deflater of its own, some 400 KB at level 9; with the
// allocator's defaults each one is mapped fresh (or the heap trimmed back)
// and zeroed page by page, four times the time of the deflating for a
// package of small messages. The heap keeps a few MB of freed memory for the
// next one instead. Called once, at the start of main().
void KeepFreedHeapForReuse();
