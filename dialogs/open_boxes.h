// The process-wide list of open message boxes, from the start of their showModal to the
// end of its loop, and whether questions have been withdrawn for good.
#pragma once

#include "context/msg_box_record.h"

// Lists `box`; false, and nothing listed, once questions are withdrawn.
bool ListOpenBox(MsgBox* box);
void UnlistOpenBox(MsgBox* box);
bool QuestionsWithdrawn();
