#pragma once

// SSE instructions run several times slower on some processors while the
// upper halves of the AVX registers hold data: each one then waits on state
// it does not use. Library routines built for AVX elsewhere in the process
// may leave them so (after the history is read, the point reduction ran at a
// third of its speed). The chart data's numeric loops clear them first; on a
// processor without AVX this does nothing.
void clearVectorUpperHalves();
