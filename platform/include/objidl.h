// (to be written)
#pragma once
#include "windef.h"
