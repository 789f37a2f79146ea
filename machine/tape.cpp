#include "tape.h"

void Tape::Step() {}
