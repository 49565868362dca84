#include "SetupScreens.h"

#include "Screens.h"
#include "VuziZera.h"

void registerSetupScreens()
{
    // setup menu
}
