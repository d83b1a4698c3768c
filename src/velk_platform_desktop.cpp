// The part of the platform seam that both desktop systems share.
#include <cstdlib>

#include "velk_platform.h"

void endProgram() { std::exit(0); }
