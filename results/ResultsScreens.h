#pragma once
// Registers the screens of results/ (review, protocols, save and print,
// dilution calculator) with the home and count screens (app/Screens.h).
void registerResultsScreens();
