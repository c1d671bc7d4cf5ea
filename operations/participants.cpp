#include "operations/participants.h"

void uzregistruotiNaujaDalyvi() {}

void surastiDalyvi() {}

void rodytiDalyvioKainuSiulymus() {}
