/*
 * Holds the current screen, starting at the choice, and switches it only when the preparation
 * reports a new outcome other than none.
 */
#include "app/screen.h"

#include "prepare/builder_runs.h"

Screen screen = Screen::choice;

void follow_preparation(Preparation& preparation) {
    if (!preparation.take_prepare_outcome_change()) return;
    switch (preparation.outcome()) {
        case PrepareOutcome::running: screen = Screen::progress; break;
        case PrepareOutcome::waiting_for_answer: screen = Screen::hardware; break;
        case PrepareOutcome::left: screen = Screen::choice; break;
        case PrepareOutcome::none: break;
    }
}
