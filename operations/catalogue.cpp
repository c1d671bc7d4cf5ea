#include "operations/catalogue.h"

void idetiNaujaDaikta() {}

void pasalintiDaikta() {}

void pakeistiAukcionoPavadinima() {}
