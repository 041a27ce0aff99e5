// Windows: alloca is declared in malloc.h.
#pragma once
#include <malloc.h>
