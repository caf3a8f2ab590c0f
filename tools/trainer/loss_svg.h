// A run's loss curves as an SVG picture: training and validation loss by epoch.
#pragma once

#include <string>
#include <vector>

#include "nnue_train.h"

std::string lossCurveSVG(const std::vector<EpochLoss>& history, const std::string& title);
