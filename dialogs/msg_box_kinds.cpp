// The kind table of the message box.
#include "dialogs/msg_box_kinds.h"

#include <iterator>

// Keep this row first: FirstPaint draws a kind missing from the table with kKindLayouts[0]'s
// layout and no text.
const KindLayout kKindLayouts[] = {
    {StopInstall, L"Tavlo热点未安装完成，是否停止安装？", {89, 95, 220, 15}, 46, 85, false},
    {Reinstall, L"安装失败，是否重新安装？", {118, 95, 180, 15}, 66, 85, true},
    {ProductRunning, L"Tavlo热点正在运行中，需退出后进行安装，是否继续？", {89, 88, 220, 30}, 46, 85, true},
};
const size_t kKindCount = std::size(kKindLayouts);

// A linear scan returns the first matching row, so a later duplicate row for the same kind is
// never used.
const KindLayout* FindKindLayout(MsgBoxKind kind) {
    for (const KindLayout& layout : kKindLayouts) {
        if (layout.kind == kind) return &layout;
    }
    return nullptr;
}
