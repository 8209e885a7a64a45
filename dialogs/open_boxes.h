// One question at a time, across the window thread and the worker: the question turn, the
// open-box list, and whether questions have been withdrawn for good.
//
// A thread asks a question, and acts on its answer, while it holds the turn. showModal
// takes it for its own loop when the caller does not hold it already, and refuses the
// question (否, nothing shown) when another thread holds it or waits for it. The window
// thread holds it from a click action's question until the action is done; the worker
// claims it before its own question, which closes the window thread's cancel question
// and waits until the window thread has acted on that question's answer.
#pragma once

#include "context/msg_box_record.h"

// The calling thread takes the turn (again, if it holds it already: takes and gives back
// pair up), unless another thread holds it or waits for it: then false.
bool TryTakeQuestionTurn();

// The worker: claims the turn (from now on no other thread takes it, and a question the
// holder has not listed yet is refused), runs `whileClaimed` (the closing of the question
// the holder has open), then waits until the holder gives the turn back and takes it.
// False, holding nothing, once questions are withdrawn.
bool TakeQuestionTurn(void (*whileClaimed)());

void GiveBackQuestionTurn();

// Holds a turn taken (or not: `taken` false) until it goes.
class HeldQuestionTurn {
public:
    explicit HeldQuestionTurn(bool taken) : taken_(taken) {}
    ~HeldQuestionTurn() {
        if (taken_) GiveBackQuestionTurn();
    }
    HeldQuestionTurn(const HeldQuestionTurn&) = delete;
    HeldQuestionTurn& operator=(const HeldQuestionTurn&) = delete;
    bool taken() const { return taken_; }

private:
    bool taken_;
};

// Takes the turn for `box`'s question, lists the box and marks it open; false, and nothing
// taken or listed, once questions are withdrawn or while another thread holds or claims
// the turn.
bool ListOpenBox(MsgBox* box);
// Unlists the box and gives back the turn ListOpenBox took.
void UnlistOpenBox(MsgBox* box);
bool QuestionsWithdrawn();
