// File operations waiting for the next system restart (MoveFileExW with
// MOVEFILE_DELAY_UNTIL_REBOOT). Internal to the layer.
#pragma once

#include <string>
#include <vector>

namespace win32 {

struct PendingOperation {
    std::string bootId;
    std::string source;       // absolute UTF-8 path
    std::string destination;  // empty: delete the source
};

std::string PendingOperationsPath();
std::string CurrentBootId();
std::vector<PendingOperation> ReadPendingOperations();

// Carries out the operations recorded during an earlier boot and drops them from the list.
void RunPendingFileOperations();

}  // namespace win32
