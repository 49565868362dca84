/*
 * Keeps a table from screen kind to factory, filled by registerScreen and used by createScreen.
 */
#include "Screens.h"

#include <map>

namespace kapp {

namespace {
std::map<Screen, ScreenFactory>& factories()
{
    static std::map<Screen, ScreenFactory> table;
    return table;
}
}  // namespace

void registerScreen(Screen screen, ScreenFactory factory)
{
    factories()[screen] = std::move(factory);
}

QDialog* createScreen(Screen screen)
{
    auto it = factories().find(screen);
    // Calling an empty std::function would throw, so it counts as unregistered.
    if (it == factories().end() || !it->second)
        return nullptr;
    return it->second();
}

}  // namespace kapp
