#include "tablebase/tablebase.h"

int TB_LARGEST = 0;
int TB_PROBE_DEPTH = 0;

void tb_init(const char*) {}
void tb_free() {}

unsigned tablebasesProbeWDL(const Board*, int, int) { return TB_PROBE_FAILED; }
int tablebasesProbeDTZ(const Board*, SearchLimits*, Move*, Move*) { return 0; }
