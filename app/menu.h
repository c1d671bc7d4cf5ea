// The main menu: shows the choices, reads one, runs its operation, and
// repeats until the operator chooses 0 or the input ends.
#pragma once

void runMenu();
