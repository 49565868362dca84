#pragma once
// Registers the setup screen with the home screen (app/Screens.h).
void registerSetupScreens();
