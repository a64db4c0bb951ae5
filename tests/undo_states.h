#pragma once
// Bookkeeping of the random undo tests: the state after each step of the history, checked against
// the step counts after every action.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "screen/screen.h"

enum class UndoKind { change, undo, redo };

// Keys of one random action: a change, an undo or a redo.
struct UndoAction {
    UndoKind kind;
    std::vector<uint16_t> keys;
};

// An undo (f-2 or Ctrl+Z) or a redo (f-3 or Ctrl+R), by the two low bits of r.
inline UndoAction undo_or_redo(unsigned r) {
    if (r & 1) return {UndoKind::undo, {r & 2 ? KEY_F2 : key_ctrl('Z')}};
    return {UndoKind::redo, {r & 2 ? KEY_F3 : key_ctrl('R')}};
}

template <class State> struct UndoStates {
    std::vector<State> states; // states[i]: after i steps
    size_t at = 0;             // steps that can be undone
    int recorded = 0;          // new steps so far

    explicit UndoStates(State first) : states{std::move(first)} {}

    // After an action of that kind: the history's counts and the state they stand for.
    ::testing::AssertionResult after(UndoKind kind, size_t undo, size_t redo, const State& now) {
        if (kind == UndoKind::undo && undo != (at > 0 ? at - 1 : 0))
            return ::testing::AssertionFailure() << "an undo went from " << at << " to " << undo;
        if (kind == UndoKind::redo && undo != std::min(at + 1, states.size() - 1))
            return ::testing::AssertionFailure() << "a redo went from " << at << " to " << undo;
        if (kind == UndoKind::change && undo == at + 1) {
            if (redo != 0) return ::testing::AssertionFailure() << "a new step keeps " << redo << " to redo";
            states.resize(at + 1);
            states.push_back(now);
            ++recorded;
        } else if (kind == UndoKind::change && undo != at) {
            return ::testing::AssertionFailure() << "one change made " << undo - at << " steps";
        }
        at = undo;
        if (!(now == states[at])) return ::testing::AssertionFailure() << "not the state of step " << at;
        return ::testing::AssertionSuccess();
    }
};
