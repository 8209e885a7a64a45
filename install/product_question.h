// The running-product question of an install run, asked on the worker.
#pragma once

// When the product's window is found, closes the cancel question if it is open and asks
// whether to go on. True to go on: the product is not running, or the user answered 是.
// False for 否 (or the question closed from outside), and when the install was cancelled
// before the question could be asked, in which case nothing is shown.
bool ProductAllowsTheInstall();
