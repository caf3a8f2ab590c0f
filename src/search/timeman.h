// Time management: budgets from the clock, their update per depth, the stop tests.
#pragma once

#include "search/thread.h"

extern int MoveOverhead;

double getRealTime();
double elapsedTime(const SearchProgress* info);
void initTimeManagment(SearchProgress* info, const SearchLimits* limits);
void updateTimeManagment(SearchProgress* info, const SearchLimits* limits, int depth);
bool terminateTimeManagment(const SearchProgress* info, const SearchLimits* limits);
bool terminateSearchEarly(Thread* thread);
