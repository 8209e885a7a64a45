// Content set-up and its counterpart, shutdown.
#pragma once

#include <windows.h>

// Loads the skin, lays out the controls and the bar, paints the static layers, hides
// the window into the notification area, and starts the timer and the worker.
void SetUpContent(HWND window);

// Sets state 6 (any end of the window is a cancel), withdraws a question the worker has
// open, joins the worker, kills the timer, removes the package file and frees
// everything content set-up made. Runs once, from WM_DESTROY.
void Shutdown();

// Deletes the file at installer.packagePath if it exists (one more try after 100 ms), lets
// go of the attempt's folder (installer.packageFolderHandle) and removes the folder,
// installer.packageFolder, if it is empty.
void RemoveTemporaryPackage();
