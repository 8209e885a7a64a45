/*
 * Defines the shared lock, which needs InitializeCriticalSection before first entry.
 */
#include "runtime/progress_lock.h"

CRITICAL_SECTION progressLock;
