#include "ResultsScreens.h"

#include "Screens.h"
#include "VuziZera.h"

void registerResultsScreens()
{
    // review of earlier counts

    // protocols

    // dilution calculator

    // save and print
}
