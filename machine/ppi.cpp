#include "ppi.h"

void PPI::Reset() { *this = PPI{}; }
