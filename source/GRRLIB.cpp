#include "GRRLIB.h"
