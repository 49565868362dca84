#include "CellCounter.h"
