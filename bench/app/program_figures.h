#pragma once

// The window program's figures that every system measures the same way, for bench_app (Linux)
// and bench_app_win32 (Windows): the start and reading children, and readings through the
// window. Each prints figures; none passes or fails on them.

namespace bench {

// Milliseconds on a steady clock that every process of the machine shares.
double NowMs();
// The process's peak resident memory in kB, as the system reports it (one file per system).
long PeakKb();

// Child: the program on this machine's platform; prints the ms from the parent's stamp to the
// first turn of the message loop after the main window was shown, then closes it.
int StartChild(double parentStampMs);

// Child: the whole program reads the simulated device once (the read button pressed as soon as
// it is usable), closes, and prints its peak memory in kB and whether it read.
int ReadingChild();

// Readings through the window on the real event loop with the machine's serial ports and port
// registry (the simulator registered as the maker's adapter), from the click to the handling of
// WM_READ_DONE, each beside its floor, then their median.
void MeasureReadings();

}  // namespace bench
