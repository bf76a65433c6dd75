// The library's load hook. Entry points are found by their names (.Call("Zelk_corC", ...)), so
// there is no routine table to register; this says so, and keeps R's symbol search on.
#include <R_ext/Rdynload.h>

extern "C" void R_init_Zelk(DllInfo* dll) { R_useDynamicSymbols(dll, TRUE); }
