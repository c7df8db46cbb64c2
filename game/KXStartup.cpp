#include "KXStartup.h"

void KXStartup(int, const char**) {}
