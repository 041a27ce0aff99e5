#include "console/headless/headless.h"
