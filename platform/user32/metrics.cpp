// System metrics: the screen and work-area sizes come from the display.
#include <windows.h>

#include "user32/user32_internal.h"

using namespace user32;

// SM_CXSCREEN/SM_CYSCREEN: the screen; SM_CXFULLSCREEN/SM_CYFULLSCREEN: the work area.
// Any other index gives 0, as Windows does for an unknown index.
extern "C" int WINAPI GetSystemMetrics(int nIndex) {
    int width = 0, height = 0;
    switch (nIndex) {
        case SM_CXSCREEN:
        case SM_CYSCREEN:
            Display().screenSize(&width, &height);
            return nIndex == SM_CXSCREEN ? width : height;
        case SM_CXFULLSCREEN:
        case SM_CYFULLSCREEN:
            Display().workAreaSize(&width, &height);
            return nIndex == SM_CXFULLSCREEN ? width : height;
        default: return 0;
    }
}
