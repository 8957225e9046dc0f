#pragma once

#include "engine/files/DirectionRequest.h"

#include <cstdio>
#include <string>
#include <vector>

namespace MN::Cli
{

class ArgumentList;

/** --directions LIST and --layout NAME: the SOFA measurements nearest to
    directions become the inputs. Shared by render, pack --sofa and jack. */
const std::vector<std::string>& directionValueOptions();

/** Reads --directions or --layout into request (left empty when neither is
    given); false with `error` saying why. */
bool parseDirectionOptions (const ArgumentList& args, DirectionRequest& request, std::string& error);

/** Chooses the measurements of the SOFA file at irPath nearest to the
    request and prints, for each input, the direction asked for, the
    measurement taken, its direction and the angle between them. False with
    `error` when a direction is too far from every measurement (naming the
    nearest) or the file gives no directions. A null out prints nothing. */
bool reportChosenDirections (const std::string& irPath, const DirectionRequest& request, std::FILE* out, std::string& error);

} // namespace MN::Cli
