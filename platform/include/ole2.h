// OLE umbrella header of the Linux Win32 subset.
#pragma once

#include "objbase.h"
